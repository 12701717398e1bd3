#include "BoardState.h"

namespace vrn32nt {

BoardState& Board() {
    static BoardState board;
    return board;
}

}  // namespace vrn32nt
