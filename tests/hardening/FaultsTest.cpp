// Faults of whole requests through the command-line program: each fails with its number and a
// clear text and leaves nothing behind.
#include <gtest/gtest.h>

namespace kavrinprt::test {
namespace {}  // namespace
}  // namespace kavrinprt::test
