// The Qt backend alive now, for the free functions of the backend's files.
#pragma once

namespace qtui {

class QtBackend;

// Set by QtBackend's constructor, cleared by its destructor: null while none exists.
extern QtBackend* g_backend;

}  // namespace qtui
