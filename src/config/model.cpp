#include "config/model.hpp"

const Account* find_account(const Config& config, const Service& service) {
  if (!service.account) return nullptr;
  for (const auto& account : config.account)
    if (account.id == *service.account) return &account;
  return nullptr;
}
