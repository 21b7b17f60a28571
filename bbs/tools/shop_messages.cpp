/*
 * Lists the shop's messages by number, with where each is used, and hands the table out as a
 * read-only span.
 */
#include "bbs/tools/shop_messages.h"

namespace {

// The middle value counts the %s named in the text, as 2 for message 9. Numbers run from 3 to 20
// without a gap.
constexpr ShopMessage kMessages[] = {
    {3, 0, "the caller turned away at the door"},
    {4, 0, "the intro at the door, and the help on \"?\""},
    {5, 1, "the main menu; %s: the player's name"},
    {6, 0, "a key the menu does not know"},
    {7, 0, "the prompt of the line escape"},
    {8, 0, "\"S\" while carrying no weapon"},
    {9, 2, "the sale offer; %s: the weapon, %s: the price"},
    {10, 0, "the sale question"},
    {11, 0, "a sale declined"},
    {12, 0, "a sale done"},
    {13, 0, "the list of weapons"},
    {14, 1, "the weapon number prompt; %s: the gold on hand"},
    {15, 2, "the purchase offer; %s: the weapon, %s: the price"},
    {16, 0, "the purchase question"},
    {17, 0, "a purchase declined"},
    {18, 0, "a purchase done"},
    {19, 0, "a weapon number while carrying a weapon"},
    {20, 0, "not enough gold"},
};

}  // namespace

// The span points into static storage, so it stays valid for the whole run.
std::span<const ShopMessage> shopMessages() { return kMessages; }
