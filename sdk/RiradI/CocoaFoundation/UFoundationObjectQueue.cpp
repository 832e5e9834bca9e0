#include "UFoundationObjectQueue.h"
