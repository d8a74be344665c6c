// The program's version, as the banner shows it and --version prints it.
#pragma once

constexpr const char* ROMSMITH_VERSION = "0.7";
