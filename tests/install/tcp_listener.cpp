// tcp_listener PORT_FILE: listens on a free TCP port of 127.0.0.1, writes
// the port number to PORT_FILE, and then reports on stdout, one line each,
// every connection it takes and the bytes it receives, until SIGTERM or
// SIGINT. A test of a program that must not reach the network starts it in
// the background and then looks at what it reported.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>

namespace {
volatile std::sig_atomic_t stop = 0;
void on_stop(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tcp_listener PORT_FILE\n");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(server, 8) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        std::perror("tcp_listener");
        return 1;
    }
    std::FILE* port = std::fopen(argv[1], "w");
    if (!port || std::fprintf(port, "%u\n", ntohs(at.sin_port)) < 0 || std::fclose(port) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<pollfd> fds{{server, POLLIN, 0}};
    while (!stop) {
        if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            if (i == 0) {
                const int c = ::accept(server, nullptr, nullptr);
                if (c >= 0) fds.push_back({c, POLLIN, 0});
                std::printf("connection\n");
            } else {
                char buf[512];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) std::printf("received %zd bytes\n", n);
                if (n <= 0) fds[i].fd = -1;  // poll skips it from now on
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
