#pragma once

// What one recognised chunk asks the dictation to do; none means the chunk is ordinary text.
enum class VoiceCommand {
    scratchThat,
    deleteWord,
    clearAll,
    copy,
    paste,
    cut,
    stop,
    selectAll,
    pressEnter,
    none,
};
