#pragma once

#include "session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace wendloft::ui
{
// The album's names before it is saved: the album, its artist, and each track's title and
// artist. Every keystroke goes straight to the Session, so closing the panel keeps what was
// typed. The panel shows the album as it was when it opened and writes only while that album
// is still the Session's: after a recording splits it or an undo brings back another, the
// rows write nothing rather than into another song.
class SongNamesPanel : public juce::Component
{
public:
    class Row : public juce::Component
    {
    public:
        Row(int rowIndex, int songIndex);

        void paint(juce::Graphics& g) override;
        void resized() override;

        juce::TextEditor title;
        juce::TextEditor artist;
        int index;
        int song;
    };

    explicit SongNamesPanel(Session& session);
    ~SongNamesPanel() override;

    // Opens the panel in a call-out box pointing at the anchor.
    static void show(Session& session, juce::Component& anchor);
    static void styleBox(juce::TextEditor& box, const juce::String& hint);

    // Writes one row back into its album song.
    void changed(int row);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    bool albumStillShown() const;
    void albumChanged();
    void artistChanged();
    int trackCount() const { return (int) rows.size(); }

    Session& session;
    juce::TextEditor albumBox;
    juce::TextEditor artistBox;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Row>> rows;

    // The album the panel was opened on.
    std::shared_ptr<Take> shownTake;
    std::vector<int64_t> shownDividers;
    std::vector<int> shownTrackSongs;
};
} // namespace wendloft::ui
