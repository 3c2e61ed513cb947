// Boost.Asio and Boost.Beast compiled once for the whole program. Every
// target that links tf_boost is built with their separate-compilation
// switches, so no other unit compiles the non-template parts of either
// (the reactor, the scheduler, the HTTP and WebSocket helpers).
//
// The switches are set here as well, so that this unit also compiles on its
// own (a tool that checks sources one by one gives no definitions).
#ifndef BOOST_ASIO_SEPARATE_COMPILATION
#define BOOST_ASIO_SEPARATE_COMPILATION
#endif
#ifndef BOOST_BEAST_SEPARATE_COMPILATION
#define BOOST_BEAST_SEPARATE_COMPILATION
#endif

#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
