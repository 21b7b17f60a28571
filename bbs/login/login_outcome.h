// How a login attempt went, for the metrics: a fixed set, never a name.
#pragma once

enum class LoginOutcome { Known, NewPlayer, WrongPassword, Count };
