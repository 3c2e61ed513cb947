// Boost.Asio and Boost.Beast compiled once for the whole program. Every
// target that links tf_boost is built with their separate-compilation
// switches, so no other unit compiles the non-template parts of either
// (the reactor, the scheduler, the HTTP and WebSocket helpers).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
