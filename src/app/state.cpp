// The one state record. Static storage starts as zero; InitInstance sets the start values.
#include "app/state.h"

TerminalState terminal;
