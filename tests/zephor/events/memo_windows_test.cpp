#include "event_fixture.h"
