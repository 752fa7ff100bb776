// The header block of an outgoing message (RFC 5322, 2045, 2046), as lines.
//
// Built from the message's values alone, with no socket: SendHeaders sends
// the lines one by one, and tests compare them as they are. The block, in
// order: From, Date, Message-ID, To, CC (when set), Reply-To (when set),
// Return-Receipt-To, X-Priority (when not 1), Subject (when set), X-mailer,
// Priority: urgent, X-Encoding for uuencoded attachments, the caller's own
// fields, then under MIME the version, the multipart preamble with its first
// boundary when there are attachments, and the body's content type and
// transfer encoding (or the multipart lines that replace them).
//
// Labels are padded so that From, Date, To, CC and Subject values all begin in
// the eleventh column. No line passes 998 octets, and lines fold at 78 where
// they can: address lists after a comma, other text in front of a blank.
// Display names and addresses are written as given (no quoting), except that
// a Subject or display name holding bytes of 128 and above, or a run of more
// than 77 characters without a blank, goes out as RFC 2047 encoded words
// (labelled by the rule of TextForm.h), folded onto continuation lines (each
// line that holds an encoded word stays within 76 characters). Without MIME,
// a body that goes quoted-printable still gets Mime-Version and its content
// type and transfer encoding, so that readers decode it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message/Message.h"

namespace smtpqel {

// What the block takes beyond the message: the stamps of this copy and what
// preparing the body decided.
struct TComposition {
  std::string Boundary;     // of multipart/mixed, used when the message has attachments
  std::string Date;         // value of the Date line
  std::string MessageId;    // value of the Message-ID line, angle brackets included
  std::string BodyCharSet;  // the body's charset label; empty: the message's CharSet's name
  bool BodyQuoted = false;  // the body goes quoted-printable whatever CharSet says
  // Without MIME, a body beyond ASCII goes as it is, declared 8bit, to a
  // server that offers 8BITMIME (uuencoded lines then stay untouched).
  bool BodyEightBit = false;
  // Under MIME, the lines that stand for the body's content type and transfer
  // encoding (a multipart body); empty: text/plain.
  std::vector<std::string> BodyHeaders;
  // The server takes no UTF-8 (no SMTPUTF8): every address's domain goes in
  // A-labels (RFC 5890); display names are encoded words either way.
  bool AsciiAddresses = false;
};

// Every line of the block, in order, without line breaks: the addresses,
// subject, choices and own fields from message, the rest from made.
std::vector<std::string> BuildHeaderBlock(const TMessage& message, const TComposition& made);

// The value of an address header for a recipient list: entries joined by ","
// with no blank, each "name <address>" or "<address>". Blanks around entries
// are dropped, blanks inside them stay; empty entries are skipped. A list too
// long for one line keeps the blank in front of each entry that folding moved
// to a line of its own. Any "|" left inside an address stays too
// (the header block turns it into a blank).
std::string FormatAddressList(std::string_view list);

}  // namespace smtpqel
