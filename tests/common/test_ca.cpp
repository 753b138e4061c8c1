/*
 * Generates a throwaway CA and then a server certificate it signs, which needs ca_ declared before
 * server_.
 */
#include "common/test_ca.hpp"

namespace talvoren::testing {

TestCa::TestCa(const char* server_names)
    : ca_(tools::ThrowawayCa::generate("Talvoren test CA")), server_(ca_.issue_server_certificate(server_names)) {}

}  // namespace talvoren::testing
