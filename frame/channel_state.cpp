/*
 * Defines the shared globals; both record pointers stay null until start-up allocates them.
 */
#include "frame/channel_state.h"

int32_t messageHandle = 0;
int16_t stateNumber = 0;
VisitRecord* visits = nullptr;
PlayerRecord* players = nullptr;
uint8_t keySlots[KEY_SLOT_COUNT] = {};
