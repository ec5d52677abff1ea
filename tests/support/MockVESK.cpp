#include "support/MockVESK.h"

namespace halvane_test {

MockVESK::MockVESK() = default;
MockVESK::~MockVESK() = default;

}  // namespace halvane_test
