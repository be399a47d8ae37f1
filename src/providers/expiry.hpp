#pragma once
// The certificate and domain expiry checks: a certificate's end of validity read from a
// TLS handshake, a domain's registration expiry read from RDAP, and the verdict on how
// near that moment is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ssl/verify_context.hpp>

#include "common/json.hpp"
#include "providers/descriptor.hpp"

// A host setting reduced to a lower-case host and a port (443 unless one is written).
struct HostAndPort {
  std::string host;
  std::uint16_t port = 443;
};
HostAndPort host_and_port(std::string_view text);

// The level and detail for an expiry moment (Unix seconds) with its thresholds in whole
// days; the link is passed through.
CheckOutcome expiry_result(const Clock& clock, std::int64_t expires_at, std::int64_t warn_days, std::int64_t fail_days,
                           std::optional<std::string> link);

// One entry of an RDAP reply's events.
struct Event {
  std::string eventAction;
  std::string eventDate;
};

// An RDAP domain reply: its events, none when absent or null.
struct Rdap {
  std::optional<std::vector<Event>> events;
};

// The value of an RDAP reply's `events` member; throws JsonFault when it is not null or a
// list of events.
std::optional<std::vector<Event>> read_rdap_events(const json& value);
// An RDAP reply; throws JsonFault when it is not one.
Rdap read_rdap(const json& reply);
// The first "expiration" event's moment, none when there is none or its date is unreadable.
std::optional<std::int64_t> rdap_expiration(const Rdap& rdap);

// What one TLS connection learnt of the server's certificate.
struct Expiry {
  std::int64_t not_after = 0;
};
struct Failed {
  std::string text;
};
struct Rejected {
  std::string text;
};
using CertificateFetch = std::variant<Expiry, Failed, Rejected>;

// Connects, performs the TLS handshake and reads the leaf certificate's end of validity:
// the lookup and the connects within the context's step limit, then the handshake within
// as long again from the moment the connection stood. With `verify` the chain must lead to
// a trusted root and name the host; without it any certificate is taken, only to read its
// dates.
asio::awaitable<CertificateFetch> tls_certificate_expiry(const CheckContext& context, std::string host,
                                                         std::uint16_t port, bool verify);

// A refused handshake's text in plain words.
std::string certificate_error_text(std::string_view rejection);

// The verifier of the unverified handshake: every certificate chain is accepted.
struct AcceptAny {
  bool operator()(bool preverified, asio::ssl::verify_context& context) const;
};

extern const ProviderDescriptor tls_descriptor;
extern const ProviderDescriptor domain_descriptor;

asio::awaitable<Result<CheckOutcome>> check_tls(const CheckContext& context, const Settings& settings);
asio::awaitable<Result<CheckOutcome>> check_domain(const CheckContext& context, const Settings& settings);
