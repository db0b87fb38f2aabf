// tarnwell-speaker: the sound card's process, started by the program.
#include "host/speaker/card.h"

int main() {
    return speaker::run_card(speaker::card_socket_fd);
}
