// Resource and command numbers, shared by the resources, the command bar and the commands.
#pragma once

#define ID_MYICON 101
#define ID_MAINMENU 102
#define ID_ABOUTBOX 103
#define ID_ACCEL 3
#define ID_PORTDIALOG 104
#define ID_SPEEDDIALOG 105
#define ID_PATHDIALOG 106
#define ID_FINDDIALOG 107
#define ID_SCROLLBACKDIALOG 108
#define ID_SENDHEXDIALOG 109
#define ID_PACINGDIALOG 110
#define ID_TEXTFILEDIALOG 111

#define ID_COMMANDBAR 1
#define ID_BAUD_COMBO 1224
#define ID_PORT_COMBO 1225
#define ID_TRANSFER_PROGRESS 1226
#define ID_POLL_TIMER 275
#define ID_BREAK_TIMER 276

#define ID_EXIT 40002
#define ID_ABOUT 40003
#define ID_NEW_LOGFILE 40005
#define ID_OPEN_LOGFILE 40006
#define ID_CLOSE_LOGFILE 40007
#define ID_START_LOGGING 40009
#define ID_END_LOGGING 40010
#define ID_LOCAL_ECHO 40011
#define ID_INPUT_FILTER 40013
#define ID_HEXDUMP 40014
#define ID_TIME_STAMPS_IN_LOG 40015
#define ID_DTR 40021
#define ID_RTS 40022
#define ID_SEND_BREAK 40023
#define ID_PORT_SETTINGS 40030
#define ID_NEWLINE_ON_LF 40040
#define ID_UTF8 40041
#define ID_ANSI_COLOURS 40042
#define ID_TIME_STAMPS 40043
#define ID_FIND 40044
#define ID_FIND_OLDER 40045
#define ID_FIND_NEWER 40046
#define ID_SCROLLBACK 40047
// Enter's line end (radio items of the Port menu) and the Transfer menu.
#define ID_ENTER_CR 40050
#define ID_ENTER_LF 40051
#define ID_ENTER_CRLF 40052
#define ID_SEND_TEXT_FILE 40060
#define ID_SEND_XMODEM 40061
#define ID_SEND_YMODEM 40062
#define ID_RECEIVE_XMODEM 40063
#define ID_RECEIVE_YMODEM 40064
#define ID_SEND_HEX 40065
#define ID_SEND_PACING 40066
#define ID_CANCEL_TRANSFER 40067
#define ID_TRANSFER_TIMER 277
// Pacing: fires when a paced character or line end may go (send/send.h).
#define ID_PACING_TIMER 278

// Controls of the Port Settings dialog and of the Other... dialogs.
#define IDC_DEVICE 1001
#define IDC_SPEED 1002
#define IDC_DATABITS 1003
#define IDC_PARITY 1004
#define IDC_STOPBITS 1005
#define IDC_FLOW 1006
#define IDC_NOTE 1007
#define IDC_VALUE 1008

// Controls of the Send Hex, Send Pacing and Send Text File dialogs.
#define IDC_HEX_RECENT 1020
#define IDC_PREVIEW 1021
#define IDC_CHAR_DELAY 1022
#define IDC_LINE_DELAY 1023
#define IDC_LINE_ENDS 1024

#define LANG_RESOURCES 1031
