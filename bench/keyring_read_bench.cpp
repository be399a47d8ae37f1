// One token read through the program's credential store against a real gnome-keyring, with
// 10 and then 2,000 other items in the login keyring: how the cost of a read grows with what
// else the keyring holds. The store is one object read again and again, as the program keeps
// it (its session opened once). Its anchor is libsecret's own lookup of the same item by the
// same target attribute (secret_password_lookup_sync), run in turns with it in this process,
// so every ratio comes from one run on one machine. "growth" is each one's median with
// 2,000 other items over its median with 10. Needs an unlocked login keyring of its own:
//   bash bench/keyring_read.sh [REPETITIONS]     (default 200)
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/invariant.hpp"
#include "platform/linux/credential_store_libsecret.hpp"

namespace {

constexpr const char* account = "bench-1";
constexpr const char* target = "bench-1.quorvel";
constexpr const char* token = "bench-token-1";
constexpr int sizes[] = {10, 2000};

using Schema = std::unique_ptr<SecretSchema, decltype(&secret_schema_unref)>;

// Matches the target attribute alone, as the store searches, whatever schema stored the item.
Schema by_target() {
  return {secret_schema_new("fr.tramwik.quorvel.bench", SECRET_SCHEMA_DONT_MATCH_NAME, "target",
                            SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr),
          secret_schema_unref};
}

std::string taken_message(GError* failure) {
  std::string text = failure ? failure->message : "no error given";
  g_clear_error(&failure);
  return text;
}

// Other accounts' items, numbered `from` up to `to`, each with a target of its own.
void store_others(const SecretSchema* schema, int from, int to) {
  for (int i = from; i < to; ++i) {
    const auto other = "other-" + std::to_string(i) + ".quorvel";
    GError* failure = nullptr;
    if (!secret_password_store_sync(schema, SECRET_COLLECTION_DEFAULT, "bench filler", "other token", nullptr, &failure,
                                    "target", other.c_str(), nullptr)) {
      broken_invariant("storing another item: " + taken_message(failure));
    }
  }
}

void store_read(LibsecretCredentialStore& store) {
  const auto read = store.read(account);
  if (!read) broken_invariant("the store's read failed: " + read.error());
  if (*read != token) broken_invariant("the store's read did not give the stored token");
}

void libsecret_lookup(const SecretSchema* schema) {
  GError* failure = nullptr;
  gchar* found = secret_password_lookup_sync(schema, nullptr, &failure, "target", target, nullptr);
  if (failure) broken_invariant("libsecret's lookup failed: " + taken_message(failure));
  const bool same = found && std::string(found) == token;
  secret_password_free(found);
  if (!same) broken_invariant("libsecret's lookup did not give the stored token");
}

template <class Work>
double elapsed_ms(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Medians {
  double store_ms = 0;
  double anchor_ms = 0;
};

// Both reads' medians with `others` other items in the keyring.
Medians measure(LibsecretCredentialStore& store, const SecretSchema* schema, int others, int repetitions) {
  store_read(store);  // Both open their sessions before the first timed read.
  libsecret_lookup(schema);
  std::vector<double> store_ms;
  std::vector<double> anchor_ms;
  for (int i = 0; i < repetitions; ++i) {
    anchor_ms.push_back(elapsed_ms([&] { libsecret_lookup(schema); }));
    store_ms.push_back(elapsed_ms([&] { store_read(store); }));
  }
  const Medians medians{median(store_ms), median(anchor_ms)};
  std::printf("%d other items: store %.2f ms, libsecret lookup %.2f ms, ratio %.2f\n", others, medians.store_ms,
              medians.anchor_ms, medians.store_ms / medians.anchor_ms);
  return medians;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const Schema schema = by_target();
  LibsecretCredentialStore store;
  if (const auto written = store.write(account, token); !written) {
    broken_invariant("the store's write failed: " + written.error());
  }
  std::printf("%d repetitions, medians of wall time\n", repetitions);
  std::vector<Medians> medians;
  int stored = 0;
  for (const int others : sizes) {
    store_others(schema.get(), stored, others);
    stored = others;
    medians.push_back(measure(store, schema.get(), others, repetitions));
  }
  std::printf("growth from %d to %d other items: store %.2f, libsecret lookup %.2f\n", sizes[0], sizes[1],
              medians[1].store_ms / medians[0].store_ms, medians[1].anchor_ms / medians[0].anchor_ms);
  return 0;
}
