/* The floor of an SSH keystroke: a bare libssh server that lets any
 * password in, accepts one session channel with a pty and a shell, and
 * sends back each byte that comes, nothing else. Each caller is served by
 * a thread of its own in libssh's blocking mode, the plainest use of its
 * API. Usage: bench_ssh_echo_server HOST_KEY_FILE; it prints "port N" once
 * it listens on 127.0.0.1, and serves until it is killed. */
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

/* Answers until the caller has its shell; the channel, or NULL. */
static ssh_channel open_shell(ssh_session session) {
  ssh_channel channel = NULL;
  int shell = 0;
  while (!shell) {
    ssh_message message = ssh_message_get(session);
    if (message == NULL) return NULL;
    int type = ssh_message_type(message);
    int subtype = ssh_message_subtype(message);
    if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PASSWORD) {
      ssh_message_auth_reply_success(message, 0);
    } else if (type == SSH_REQUEST_AUTH) {
      ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PASSWORD);
      ssh_message_reply_default(message);
    } else if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION && !channel) {
      channel = ssh_message_channel_request_open_reply_accept(message);
    } else if (type == SSH_REQUEST_CHANNEL &&
               (subtype == SSH_CHANNEL_REQUEST_PTY || subtype == SSH_CHANNEL_REQUEST_SHELL)) {
      ssh_message_channel_request_reply_success(message);
      shell = subtype == SSH_CHANNEL_REQUEST_SHELL;
    } else {
      ssh_message_reply_default(message);
    }
    ssh_message_free(message);
  }
  return channel;
}

static void *serve(void *given) {
  ssh_session session = given;
  if (ssh_handle_key_exchange(session) == SSH_OK) {
    ssh_set_auth_methods(session, SSH_AUTH_METHOD_PASSWORD);
    ssh_channel channel = open_shell(session);
    char bytes[4096];
    int count;
    while (channel && (count = ssh_channel_read(channel, bytes, sizeof bytes, 0)) > 0) {
      if (ssh_channel_write(channel, bytes, (uint32_t)count) != count) break;
    }
  }
  ssh_disconnect(session);
  ssh_free(session);
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s HOST_KEY_FILE\n", argv[0]);
    return 2;
  }
  ssh_bind bind = ssh_bind_new();
  unsigned port = 0;
  if (bind == NULL || ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1") != SSH_OK ||
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDPORT, &port) != SSH_OK ||
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, argv[1]) != SSH_OK ||
      ssh_bind_listen(bind) != SSH_OK) {
    fprintf(stderr, "cannot listen: %s\n", bind ? ssh_get_error(bind) : "no memory");
    return 1;
  }
  struct sockaddr_in bound;
  socklen_t length = sizeof bound;
  if (getsockname(ssh_bind_get_fd(bind), (struct sockaddr *)&bound, &length) != 0) return 1;
  printf("port %u\n", (unsigned)ntohs(bound.sin_port));
  fflush(stdout);
  for (;;) {
    ssh_session session = ssh_new();
    if (session == NULL || ssh_bind_accept(bind, session) != SSH_OK) {
      ssh_free(session);
      continue;
    }
    pthread_t thread;
    if (pthread_create(&thread, NULL, serve, session) != 0) {
      ssh_free(session);
      continue;
    }
    pthread_detach(thread);
  }
}
