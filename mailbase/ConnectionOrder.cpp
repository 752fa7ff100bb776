#include "mailbase/ConnectionOrder.h"

namespace smtpqel {

namespace pf = platform;

std::vector<pf::NetAddress> ConnectionOrder(const std::vector<pf::NetAddress>& addresses) {
  std::vector<pf::NetAddress> six, four;
  for (const pf::NetAddress& address : addresses) {
    (address.family == pf::NetAddress::Family::IPv6 ? six : four).push_back(address);
  }
  std::vector<pf::NetAddress> order;
  order.reserve(addresses.size());
  for (std::size_t i = 0; i < six.size() || i < four.size(); ++i) {
    if (i < six.size()) order.push_back(six[i]);
    if (i < four.size()) order.push_back(four[i]);
  }
  return order;
}

}  // namespace smtpqel
