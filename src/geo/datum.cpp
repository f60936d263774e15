#include "geo/datum.h"
