#include "app/run_hooks.h"

const RunHooks* runHooks = nullptr;
