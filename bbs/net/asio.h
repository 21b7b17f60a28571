// The one way the program includes Boost.Asio: the short name `asio` for
// boost::asio and its error code, so that every file spells them alike.
#pragma once

#include <boost/asio.hpp>

namespace asio = boost::asio;
using error_code = boost::system::error_code;
