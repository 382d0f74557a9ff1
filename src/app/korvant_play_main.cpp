// korvant-play: the pipeline half of `korvant play`, started by korvant so that the other
// commands never load GStreamer.
#include "app/CommandLine.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return korvant::cli::RunPlay(std::vector<std::string>(argv + 1, argv + argc));
}
