// Boost.JSON compiled into the fuzzers from its headers, with their coverage.
#include <boost/json/src.hpp>
