#include "ipc/transport/http_server.hpp"

#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ipc/transport/http_connection.hpp"
#include "log/log.hpp"

namespace tessaframe::ipc::transport {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using log::Level;

constexpr std::string_view kLogTarget = "ipc::server";
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);
// Pause after running out of descriptors or memory, so that a full table
// does not turn the accept loop into a busy loop.
constexpr auto kAcceptBackoff = std::chrono::seconds(1);

// The peer gave up before we took the connection: nothing to do about it.
bool is_connection_error(const boost::system::error_code& error) {
  return error == asio::error::connection_aborted || error == asio::error::connection_reset ||
         error == asio::error::connection_refused;
}

bool is_resource_error(const boost::system::error_code& error) {
  return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
         error == asio::error::no_memory || error == std::errc::too_many_files_open_in_system;
}

// Child processes (the update check's curl, the debug export's tools) must not
// inherit the endpoint's sockets: a child holding the listening socket keeps
// the port accepting after the server stopped, one holding a connection keeps
// it from closing.
void set_close_on_exec(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFD);
  if (flags >= 0) ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(asio::any_io_executor executor, commands::AppState state)
      : io(executor),
        strand(asio::make_strand(executor)),
        acceptor(strand),
        wakeup(strand),
        shared(std::make_shared<HttpServerShared>(std::move(state))) {}

  asio::awaitable<std::expected<void, std::string>> accept_loop();
  asio::any_io_executor connection_executor() const;
  void begin_stop();  // on the strand
  void forget(std::uint64_t id);

  asio::any_io_executor io;
  asio::strand<asio::any_io_executor> strand;
  tcp::acceptor acceptor;     // on the strand
  asio::steady_timer wakeup;  // on the strand: accept backoff and "all connections ended"
  tcp::endpoint local;
  std::shared_ptr<HttpServerShared> shared;

  std::mutex mutex;  // guards connections and next_id
  std::unordered_map<std::uint64_t, std::shared_ptr<HttpConnection>> connections;
  std::uint64_t next_id = 0;
};

asio::awaitable<std::expected<void, std::string>> HttpServer::Impl::accept_loop() {
  const auto self = shared_from_this();
  for (;;) {
    const asio::any_io_executor connection_strand = connection_executor();
    auto [error, socket] = co_await acceptor.async_accept(connection_strand, kAsTuple);
    if (shared->stopping.load()) break;  // a socket accepted at this moment is dropped
    if (error) {
      if (is_connection_error(error)) continue;
      if (is_resource_error(error)) {
        TF_LOG(Level::Error, kLogTarget, "accept error", {"error", error.message()});
        wakeup.expires_after(kAcceptBackoff);
        co_await wakeup.async_wait(kAsTuple);
        continue;
      }
      co_return std::unexpected(error.message());
    }

    set_close_on_exec(socket.native_handle());
    std::shared_ptr<HttpConnection> connection;
    {
      const std::lock_guard lock(mutex);
      const std::uint64_t id = next_id++;
      connection = std::make_shared<HttpConnection>(std::move(socket), shared,
                                                    [weak = weak_from_this(), id] {
                                                      if (const auto impl = weak.lock())
                                                        impl->forget(id);
                                                    });
      connections.emplace(id, connection);
    }
    asio::co_spawn(connection->executor(), connection->run(), [](std::exception_ptr failure) {
      if (!failure) return;
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        TF_LOG(Level::Error, kLogTarget, "connection ended by an unexpected error",
               {"error", e.what()});
      } catch (...) {
        TF_LOG(Level::Error, kLogTarget, "connection ended by an unexpected error");
      }
    });
  }

  // Graceful stop: wait until every HTTP connection has ended.
  for (;;) {
    {
      const std::lock_guard lock(mutex);
      if (connections.empty()) break;
    }
    wakeup.expires_at(asio::steady_timer::time_point::max());
    co_await wakeup.async_wait(kAsTuple);
  }
  co_return std::expected<void, std::string>{};
}

// Each connection gets a strand of its own on the shared runtime. Over the
// io_context's own executor the strand fits inside any_io_executor's small
// buffer; over an any_io_executor it does not, and every copy of the
// connection's executor (several per asynchronous operation) would allocate.
asio::any_io_executor HttpServer::Impl::connection_executor() const {
  if (const auto* context = io.target<asio::io_context::executor_type>()) {
    return asio::make_strand(*context);
  }
  return asio::make_strand(io);
}

void HttpServer::Impl::begin_stop() {
  shared->stopping.store(true);
  boost::system::error_code ignored;
  acceptor.close(ignored);
  wakeup.cancel();
  const std::lock_guard lock(mutex);
  for (const auto& [id, connection] : connections) connection->close_if_idle();
}

void HttpServer::Impl::forget(std::uint64_t id) {
  bool last = false;
  {
    const std::lock_guard lock(mutex);
    connections.erase(id);
    last = connections.empty();
  }
  // Only a stopping server waits for this; while it waits, the runtime runs.
  if (last && shared->stopping.load()) {
    asio::post(strand, [self = shared_from_this()] { self->wakeup.cancel(); });
  }
}

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() = default;

std::expected<std::shared_ptr<HttpServer>, std::string> HttpServer::bind(
    asio::any_io_executor executor, const tcp::endpoint& address, commands::AppState state) {
  auto impl = std::make_shared<Impl>(std::move(executor), std::move(state));
  boost::system::error_code error;
  impl->acceptor.open(address.protocol(), error);
  if (!error) set_close_on_exec(impl->acceptor.native_handle());
  if (!error) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) impl->acceptor.bind(address, error);
  if (!error) impl->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (!error) impl->local = impl->acceptor.local_endpoint(error);
  if (error) return std::unexpected(error.message());
  return std::shared_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

asio::awaitable<std::expected<void, std::string>> HttpServer::serve() {
  // The loop runs on the server's strand, whoever awaits it. It is a named
  // awaitable, not a lambda: GCC 12 destroys temporaries that live across a
  // suspension twice, a lambda's captures included.
  auto loop = impl_->accept_loop();
  auto served = co_await asio::co_spawn(impl_->strand, std::move(loop), asio::use_awaitable);
  co_return served;
}

void HttpServer::shutdown() {
  asio::post(impl_->strand, [impl = impl_] { impl->begin_stop(); });
}

tcp::endpoint HttpServer::local_endpoint() const { return impl_->local; }

}  // namespace tessaframe::ipc::transport
