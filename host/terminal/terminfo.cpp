// The one terminfo look-up the terminal host makes, kept in a file of its own
// because <term.h> defines capability names (columns, lines...) as macros.
#include <curses.h>
#include <pthread.h>
#include <term.h>

namespace terminal {
namespace {

struct LookUp {
    int fd = -1;
    int colours = -1;
};

void* look_up(void* arg) {
    auto* l = static_cast<LookUp*>(arg);
    int error = 0;
    if (setupterm(nullptr, l->fd, &error) == OK) {
        l->colours = tigetnum(const_cast<char*>("colors"));
    }
    return nullptr;
}

}  // namespace

int terminfo_colours(int fd) {
    // ncurses reads the entry into buffers on the stack, tens of KiB of them:
    // on a thread with a stack of its own, the program runs on a small one.
    LookUp l{fd, -1};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, look_up, &l) == 0) {
        pthread_join(thread, nullptr);
    } else {
        look_up(&l);
    }
    pthread_attr_destroy(&attributes);
    return l.colours;
}

}  // namespace terminal
