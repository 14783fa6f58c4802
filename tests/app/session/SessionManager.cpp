// SPDX-License-Identifier: GPL-3.0-or-later

// vellora-test-session-manager COMMAND [ARGS...]: runs COMMAND as the one client of an X session manager of its
// own (XSMP over ICE, SESSION_MANAGER in its environment), as a desktop session runs its programs, so that a test
// can end the session under it. Lines on standard input are commands:
//   save   the end of the session: the client is asked to save itself (save type both, shutdown, no
//          interaction); "saved" or "not saved" is printed once it says it has
//   die    the client is told to end
// Prints "registered" once the client has registered. Only local connections (Unix sockets) are taken. Ends
// with COMMAND's exit status (128 + N after signal N).
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets up a listening ICE endpoint, forks the command with that endpoint's address in its
// environment, then loops over poll until the child exits. Each pass handles standard input, new
// connections and the client's messages, in that order. IceProcessMessages runs the callbacks
// below from inside the loop, so everything shares one thread and needs no locking. The callbacks
// and the loop share the two pointers here, and both must be reset together when the connection
// goes.
SmsConn client = nullptr;
// Set as soon as the ICE connection is accepted, so it can be non-null while client is still null,
// until newClient runs.
IceConn clientIce = nullptr;

// Flushed at once because stdout is fully buffered on a pipe, and a test waiting for the line
// would otherwise hang.
void say(const char* what)
{
    printf("%s\n", what);
    fflush(stdout);
}

// Judges by the transport prefix of an ICE network ID: "local/box:/tmp/s" passes, "tcp/box:4000"
// does not.
int isLocal(const char* networkId)
{
    return strncmp(networkId, "local/", 6) == 0 || strncmp(networkId, "unix/", 5) == 0;
}

Bool localHostOnly(char* hostName)
{
    return hostName && isLocal(hostName);
}

// Each registration gets a newly generated ID, whatever previous ID the client offers. The reply
// goes out before "registered" is printed.
Status registerClient(SmsConn conn, SmPointer data, char* previousId)
{
    (void)data;
    (void)previousId;
    char* id = SmsGenerateClientID(conn);
    const Status replied = SmsRegisterClientReply(conn, id);
    free(id);
    say("registered");
    return replied;
}

// Granted at once, since there is no other client whose turn must end first.
void interactRequest(SmsConn conn, SmPointer data, int dialogType)
{
    (void)data;
    (void)dialogType;
    SmsInteract(conn);
}

void interactDone(SmsConn conn, SmPointer data, Bool cancelShutdown)
{
    (void)conn;
    (void)data;
    (void)cancelShutdown;
}

// A save the client asks for itself is sent back to it with the same parameters. It ends in
// saveYourselfDone too, so it prints the same line as one started by the "save" command.
void saveYourselfRequest(
    SmsConn conn, SmPointer data, int saveType, Bool shutdown, int interactStyle, Bool fast, Bool global)
{
    (void)data;
    (void)global;
    SmsSaveYourself(conn, saveType, shutdown, interactStyle, fast);
}

// Phase 2 waits for the other clients to finish phase 1; with a single client it can start
// immediately.
void saveYourselfPhase2Request(SmsConn conn, SmPointer data)
{
    (void)data;
    SmsSaveYourselfPhase2(conn);
}

void saveYourselfDone(SmsConn conn, SmPointer data, Bool success)
{
    (void)conn;
    (void)data;
    say(success ? "saved" : "not saved");
}

// The ICE connection must be fetched before SmsCleanUp frees conn. Shutdown negotiation is turned
// off so that the close happens now instead of being offered to the peer. Clearing both pointers
// keeps the main loop from polling the closed connection or cleaning it up a second time.
void closeConnection(SmsConn conn, SmPointer data, int count, char** reasons)
{
    (void)data;
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    client = nullptr;
    clientIce = nullptr;
}

// The callback owns the array and each property in it, so both are freed. Nothing is stored, which
// is why getProperties answers with an empty list.
void setProperties(SmsConn conn, SmPointer data, int count, SmProp** properties)
{
    (void)conn;
    (void)data;
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    free(properties);
}

void deleteProperties(SmsConn conn, SmPointer data, int count, char** names)
{
    (void)conn;
    (void)data;
    for (int i = 0; i < count; ++i)
        free(names[i]);
    free(names);
}

void getProperties(SmsConn conn, SmPointer data)
{
    (void)data;
    SmsReturnProperties(conn, 0, nullptr);
}

Status newClient(SmsConn conn, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks, char** failure)
{
    (void)data;
    (void)failure;
    // Runs when the client opens the session protocol on its ICE connection; from here on "save"
    // and "die" have a target.
    client = conn;
    clientIce = SmsGetIceConnection(conn);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
        | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
        | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
        | SmsGetPropertiesProcMask;
    *callbacks = {};
    // Each callback needs its bit in the mask above as well. The client data stays null, so the
    // data argument is unused throughout.
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("usage: vellora-test-session-manager COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    char error[256] = "";
    if (!SmsInitialize("vellora-test", "1", newClient, nullptr, localHostOnly, sizeof error, error)) {
        fprintf(stderr, "vellora-test-session-manager: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        fprintf(stderr, "vellora-test-session-manager: %s\n", error);
        return 1;
    }
    IceListenObj local[16];
    int locals = 0;
    for (int i = 0; i < count && locals < 16; ++i) {
        // This check covers the ICE connection setup; the one given to SmsInitialize covers the
        // session protocol's setup.
        IceSetHostBasedAuthProc(listeners[i], localHostOnly);
        char* id = IceGetListenConnectionString(listeners[i]);
        if (isLocal(id))
            local[locals++] = listeners[i];
        free(id);
    }
    if (locals == 0) {
        fputs("vellora-test-session-manager: no local transport to listen on\n", stderr);
        return 1;
    }
    char* networkIds = IceComposeNetworkIdList(locals, local);
    // Must come before fork, so that the child inherits the address.
    setenv("SESSION_MANAGER", networkIds, 1);
    free(networkIds);
    // Writing to a client that has gone then fails with an error instead of killing this process.
    std::signal(SIGPIPE, SIG_IGN);

    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        execvp(argv[1], argv + 1);
        // Reached only if execvp fails. _exit skips the parent's exit handlers and buffers in the
        // child, and the parent passes 127 on as its own status.
        _exit(127);
    }

    char line[64];
    size_t used = 0;
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child)
            break;
        // Room for standard input, up to 16 listeners and the client: 1 + 16 + 1 = 18.
        pollfd fds[18] = {};
        int n = 0;
        fds[n++] = {STDIN_FILENO, POLLIN, 0};
        for (int i = 0; i < locals; ++i)
            fds[n++] = {IceGetListenConnectionNumber(local[i]), POLLIN, 0};
        if (clientIce)
            fds[n++] = {IceConnectionNumber(clientIce), POLLIN, 0};
        // The 50 ms timeout brings the loop back to waitpid, as the child's exit wakes none of
        // these descriptors.
        if (poll(fds, static_cast<nfds_t>(n), 50) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t got = read(STDIN_FILENO, line + used, sizeof line - 1 - used);
            if (got > 0) {
                used += static_cast<size_t>(got);
                line[used] = '\0';
                char* end;
                while ((end = strchr(line, '\n'))) {
                    *end = '\0';
                    // Commands arriving before the client has connected are dropped, not queued,
                    // so a test should wait for "registered" first.
                    if (client && strcmp(line, "save") == 0)
                        SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleNone, False);
                    else if (client && strcmp(line, "die") == 0)
                        SmsDie(client);
                    used -= static_cast<size_t>(end + 1 - line);
                    // Moves the rest to the front with its terminator. For "save\ndi", used goes
                    // from 7 to 2 and 3 bytes move, leaving "di" for the next read to complete.
                    memmove(line, end + 1, used + 1);
                }
                // A full buffer without a newline is discarded; otherwise the next read would have
                // no room.
                if (used == sizeof line - 1)
                    used = 0;
            }
        }
        for (int i = 0; i < locals; ++i) {
            if (!(fds[1 + i].revents & POLLIN))
                continue;
            IceAcceptStatus accepted;
            IceConn ice = IceAcceptConnection(local[i], &accepted);
            if (!ice)
                continue;
            // The connection's own setup, before the session protocol runs on it.
            IceConnectStatus connected;
            while ((connected = IceConnectionStatus(ice)) == IceConnectPending)
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError)
                    break;
            if (connected != IceConnectAccepted)
                IceCloseConnection(ice);
            else if (!clientIce)
                clientIce = ice;
        }
        // A connection accepted in this same pass was not in the polled set, so n is still 1 +
        // locals and its messages wait for the next pass.
        if (clientIce && n > 1 + locals && (fds[1 + locals].revents & (POLLIN | POLLHUP))) {
            if (IceProcessMessages(clientIce, nullptr, nullptr) != IceProcessMessagesSuccess) {
                // After closeConnection has run, client is already null and only the pointers are
                // reset again.
                if (client)
                    SmsCleanUp(client);
                client = nullptr;
                clientIce = nullptr;
            }
        }
    }
    // Frees the whole array from IceListenForConnections; local only borrowed entries from it.
    IceFreeListenObjs(count, listeners);
    // An exit with 3 gives 3; an end by SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
