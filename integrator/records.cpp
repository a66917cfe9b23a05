#include "integrator/ls0001.h"
