/* Preloaded into gtkterm and CuteCom by loadbench.py so that they keep a pseudo-terminal
 * open as their port. Both close a pty right after opening it, for two reasons:
 *
 * - The modem lines. Both ask for them with ioctl(TIOCMGET) (CuteCom through
 *   QSerialPort), and a pty has none: the kernel answers ENOTTY. On a pty slave this
 *   shim answers the four modem-line requests itself: TIOCMGET reports DTR, RTS, CTS,
 *   DSR and CD up, the others change nothing and succeed.
 * - gtkterm asks libgudev for the port's device (it watches it for removal). A pty
 *   slave has no device in sysfs, the query gives NULL and gtkterm gives up. For a pty
 *   slave the shim hands back the device of the pty multiplexer, which is always
 *   there and is never removed while the bench runs. No udev daemon is needed: libgudev
 *   reads sysfs.
 *
 * Reads, writes and the line settings are untouched; any other device or request goes
 * straight to the C library.
 * Built by loadbench.py: cc -O2 -shared -fPIC -o ptyshim.so ptyshim.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

/* Unix98 pty slaves live on majors 136 to 143. */
static int is_pty_slave(struct stat const *st) {
    return S_ISCHR(st->st_mode) && major(st->st_rdev) >= 136 && major(st->st_rdev) <= 143;
}

static int is_modem_request(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS ||
           request == TIOCMBIC;
}

int ioctl(int fd, unsigned long request, ...) {
    static int (*next_ioctl)(int, unsigned long, ...);
    if (next_ioctl == NULL) {
        next_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    }
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);

    if (is_modem_request(request)) {
        struct stat st;
        int saved = errno;
        if (fstat(fd, &st) == 0 && is_pty_slave(&st)) {
            if (request == TIOCMGET) {
                if (argument == NULL) {
                    errno = EFAULT;
                    return -1;
                }
                *(int *)argument = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
            }
            errno = saved;
            return 0;
        }
        errno = saved;
    }
    return next_ioctl(fd, request, argument);
}

/* libgudev: GUdevDevice *g_udev_client_query_by_device_file(GUdevClient *, const gchar *).
 * Only defined here; when the program does not use libgudev nothing calls it. */
void *g_udev_client_query_by_device_file(void *client, char const *device_file) {
    static void *(*next_query)(void *, char const *);
    if (next_query == NULL) {
        next_query = (void *(*)(void *, char const *))dlsym(RTLD_NEXT,
                                                            "g_udev_client_query_by_device_file");
        if (next_query == NULL) return NULL;
    }
    void *device = next_query(client, device_file);
    struct stat st;
    if (device == NULL && device_file != NULL && stat(device_file, &st) == 0 &&
        is_pty_slave(&st)) {
        device = next_query(client, "/dev/ptmx");
    }
    return device;
}
