// The configuration variables; reading and writing kel.cnf live here too.
#include "shell/config.h"

Config config;
