#include "mailer/LibraryClasses.h"

#include <vector>

#include "mailer/MailerClass.h"

namespace smtpqel {

std::span<const TRegistryClass> RegisteredClasses() {
  // A function-level static: built on the first export call, never inside the
  // loader's notification, where calling into other libraries is unsafe.
  static const std::vector<TRegistryClass> classes{MailerClass()};
  return classes;
}

}  // namespace smtpqel
