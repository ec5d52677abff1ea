#include "support/MockVESK.h"

namespace halvane_test {

MockVESK::MockVESK() = default;
MockVESK::~MockVESK() = default;

}  // namespace halvane_test

HALVANE_MOCK_VESK_SIGNATURES(HALVANE_INSTANTIATE_MOCK_CLASSES)
