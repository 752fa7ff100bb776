// The access token source over the OAuth engine: a token from its caches or
// its endpoint, every failure of the engine raised as a login failure that
// never left the machine (the session had not connected yet).
#pragma once

#include <memory>
#include <string>

#include "oauth/TokenClient.h"
#include "smtp/AccessTokenSource.h"

namespace smtpqel {

class TOAuthTokenSource final : public TAccessTokenSource {
 public:
  TOAuthTokenSource(TOAuthSettings settings, std::string cacheFolder);
  TSecret Token(const std::function<void(const std::string&)>& note) override;
  void Refused() override;
  TOAuthClient& Client() noexcept { return client_; }

 private:
  TOAuthClient client_;
};

}  // namespace smtpqel
