#include "tavik/conventions.h"
