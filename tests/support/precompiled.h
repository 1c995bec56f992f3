// The headers that most test files include, compiled once per build and reused by every test
// executable (tests/CMakeLists.txt): parsing the test framework and these standard headers was about a
// fifth of each test file's compile. Only outside headers belong here: a change to one of them is rare,
// and the project's own headers stay in the files that use them, so that editing one rebuilds only those.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>
