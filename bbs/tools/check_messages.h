// The check's findings in the module files the host reads: gunmo.mcv held
// to the shop's table (bbs/tools/shop_messages.h), and GUNMO.MDF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/tools/check.h"

constexpr const char* SHOP_MESSAGE_FILE = "gunmo.mcv";
constexpr const char* SHOP_DESCRIPTION_FILE = "GUNMO.MDF";

// The findings of a message file's bytes (nullopt: there is no such file).
std::vector<Finding> checkShopMessageFile(const std::optional<std::string>& bytes);

// The findings of a module description file's bytes (nullopt: no such file).
std::vector<Finding> checkDescriptionFile(const std::optional<std::string>& bytes);
