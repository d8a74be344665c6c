#include "app/run_options.h"

RunOptions runOptions = {nullptr, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
