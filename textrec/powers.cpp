#include "textrec/textrec.h"
