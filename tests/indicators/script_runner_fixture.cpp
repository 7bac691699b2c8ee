// The language tests' script runner, compiled into this suite as well so
// that the indicators are also checked through compiled scripts.
#include "pmachine/script_fixture.cpp"
