#pragma once
// The demo company with scripted messages, under the name the import suites include it by.
#include "tests/app/data_module_fixture.h"
