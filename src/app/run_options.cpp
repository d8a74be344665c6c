#include "app/run_options.h"

RunOptions runOptions;
