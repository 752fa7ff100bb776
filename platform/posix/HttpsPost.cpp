// PostForm through libcurl (OpenSSL underneath). The system's roots stay
// trusted when a CA file is given: its certificates are added to the store
// libcurl loaded, instead of replacing it as CURLOPT_CAINFO would.
#include "platform/HttpsPost.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace smtpqel {
namespace {

// libcurl may deliver the answer body in several pieces, so each is appended. A return value other
// than the number of bytes given would make libcurl abort the transfer as a write error.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* answer) {
  static_cast<std::string*>(answer)->append(data, size * count);
  return size * count;
}

// Adds the CA file's certificates to the handshake's store.
CURLcode AddCaFile(CURL*, void* sslContext, void* caFile) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  return X509_STORE_load_file(store, static_cast<const std::string*>(caFile)->c_str()) == 1 ? CURLE_OK
                                                                                            : CURLE_SSL_CACERT_BADFILE;
}

std::string HostOf(const std::string& url) {
  std::string rest = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

THttpsAnswer PostForm(const std::string& url, const std::string& body, const THttpsTrust& trust, unsigned timeoutMs) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // is case-sensitive.
  if (url.rfind("https://", 0) != 0) throw EHttpsError("the token endpoint must be an https:// address: " + url);
  static std::once_flag started;
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw EHttpsError("cannot start an HTTPS request to " + HostOf(url));
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  headers = curl_slist_append(headers, "Accept: application/json");
  // libcurl keeps the pointer to the header list without copying it, so the list must live until
  // the transfer is over.
  const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);
  THttpsAnswer answer;
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // Only the pointer is stored here, so body must outlive the transfer. The explicit size below
  // lets the body hold zero bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.Body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (trust.IgnoreCertificateErrors) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  } else if (!trust.CAFile.empty()) {
    // The callback runs inside curl_easy_perform, once libcurl has set up its own store. A result
    // other than CURLE_OK from it fails the request.
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, AddCaFile);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &trust.CAFile);
  }
  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    // The buffer starts empty and stays so when libcurl has no details; the general text for the
    // code then stands in.
    const std::string why = error[0] ? error : curl_easy_strerror(result);
    // Whole seconds by integer division: 1500 ms is reported as 1 s.
    if (result == CURLE_OPERATION_TIMEDOUT)
      throw EHttpsError("no answer from " + HostOf(url) + " within " + std::to_string(timeoutMs / 1000) + " s");
    throw EHttpsError("the HTTPS request to " + HostOf(url) + " failed: " + why);
  }
  // An HTTP error status is not an exception: a 400 comes back in Status with its body, and the
  // caller has to look at it.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.Status);
  return answer;
}

}  // namespace smtpqel
