/* The echo floor of the loopback benchmark: a bare TCP echo server in
 * plain C, one thread, one epoll loop, every byte read written straight
 * back with one write, TCP_NODELAY as the BBS sets it. It is what a
 * server that does nothing with a key costs on the same kind of socket.
 *
 * Usage: bench_echo_server   (listens on 127.0.0.1, a free port)
 * Prints "port N" on standard output once it listens; runs until killed. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, 1024) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
    perror("bench_echo_server: cannot listen");
    return 1;
  }
  printf("port %d\n", ntohs(address.sin_port));
  fflush(stdout);

  int poller = epoll_create1(EPOLL_CLOEXEC);
  struct epoll_event event = {0};
  event.events = EPOLLIN;
  event.data.fd = listener;
  epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
  struct epoll_event ready[256];
  char buffer[4096];
  for (;;) {
    int count = epoll_wait(poller, ready, 256, -1);
    for (int i = 0; i < count; ++i) {
      int fd = ready[i].data.fd;
      if (fd == listener) {
        int client = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (client < 0) continue;
        int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        struct epoll_event added = {0};
        added.events = EPOLLIN;
        added.data.fd = client;
        epoll_ctl(poller, EPOLL_CTL_ADD, client, &added);
        continue;
      }
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fd);
        continue;
      }
      for (ssize_t put = 0; put < got;) {
        ssize_t done = write(fd, buffer + put, (size_t)(got - put));
        if (done <= 0) break;
        put += done;
      }
    }
  }
}
