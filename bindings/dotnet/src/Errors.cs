using System;
using System.Collections.Generic;
using Pelta.Interop;

namespace Pelta
{
    /// <summary>
    /// A library call failed. Every failure of the library is one of these, thrown as the subclass
    /// that says what failed, so one <c>catch (PeltaException)</c> takes them all:
    /// <see cref="PeltaTimeoutException"/>, <see cref="LinkException"/>,
    /// <see cref="ReaderStatusException"/> and <see cref="TagException"/>.
    /// </summary>
    /// <remarks>C# classes have one base class, so <see cref="PeltaTimeoutException"/> is not also a
    /// <see cref="TimeoutException"/>, nor <see cref="LinkException"/> an
    /// <see cref="System.IO.IOException"/>: catch the pelta classes.</remarks>
    public class PeltaException : Exception
    {
        /// <summary>The result code: a negative <c>RC_</c> code, or a reader status byte 1..255.</summary>
        public int Code { get; }

        /// <summary>The code's name, as <c>Pelta_ResultName</c> gives it ("RC_TIMEOUT").</summary>
        public string Name { get; }

        /// <summary>The library's sentence for the code, as <c>Pelta_ResultText</c> gives it: what
        /// happened and what to check.</summary>
        public string Text { get; }

        /// <summary>The library function that returned the code, or null.</summary>
        public string Function { get; }

        /// <summary>Makes the exception for a code returned by a function.</summary>
        /// <param name="code">The result code.</param>
        /// <param name="function">The library function that returned it.</param>
        /// <param name="detail">What was being done, added to the message, or null.</param>
        public PeltaException(int code, string function, string detail = null)
            : base(Compose(code, function, detail))
        {
            Code = code;
            Name = NameOf(code);
            Text = TextOf(code);
            Function = function;
        }

        // The session API's own code is not in pelta.h's tables.
        static string NameOf(int code)
        {
            return code == SessionCodes.PELTA_CANCELLED ? "PELTA_CANCELLED" : Results.Name(code);
        }

        static string TextOf(int code)
        {
            return code == SessionCodes.PELTA_CANCELLED
                ? System.Runtime.InteropServices.Marshal.PtrToStringAnsi(SessionNativeMethods.pelta_result_text(code))
                : Results.Text(code);
        }

        static string Compose(int code, string function, string detail)
        {
            string where = function != null ? function + ": " : "";
            string more = detail != null ? " (" + detail + ")" : "";
            return where + NameOf(code) + " (" + code + "): " + TextOf(code) + more;
        }

        static readonly HashSet<int> linkFailures = new HashSet<int>
        {
            Codes.RC_INVALID_HANDLE, Codes.RC_OPEN_FAILED, Codes.RC_SYSTEM_ERROR, Codes.RC_WRITE_FAILED,
            Codes.RC_READ_FAILED, Codes.RC_NOT_CONNECTED, Codes.RC_CONNECTION_RESET,
        };

        // The reader status byte behind each RC_DEVICE_STATUS_ code: its name ends in it.
        static readonly Dictionary<int, int> statusOfCode = StatusOfCode();

        // The tag error bytes behind the RC_TAG_ codes; the last four are the reader's own error
        // bytes, which their names carry.
        static readonly Dictionary<string, int> tagErrorBytes = new Dictionary<string, int>
        {
            { "OTHER_ERROR", 0x00 }, { "NOT_SUPPORTED", 0x01 }, { "INSUFFICIENT_PRIVILEGES", 0x02 },
            { "MEMORY_OVERRUN", 0x03 }, { "MEMORY_LOCKED", 0x04 }, { "CRYPTO_SUITE_ERROR", 0x05 },
            { "COMMAND_NOT_ENCAPSULATED", 0x06 }, { "RESPONSE_BUFFER_OVERFLOW", 0x07 },
            { "SECURITY_TIMEOUT", 0x08 }, { "INSUFFICIENT_POWER", 0x0B },
        };
        static readonly Dictionary<int, int> tagErrorOfCode = TagErrorOfCode();

        // Reader statuses that, after a tag access, say that the tag refused it.
        static readonly HashSet<int> tagStatuses = new HashSet<int>
        {
            Codes.PELTA_STATUS_NO_TAG, Codes.PELTA_STATUS_ACCESS_DENIED, Codes.PELTA_STATUS_OVERRUN,
            Codes.PELTA_STATUS_LOCKED, Codes.PELTA_STATUS_KILL_REFUSED,
        };

        static Dictionary<int, int> StatusOfCode()
        {
            var map = new Dictionary<int, int>();
            foreach (var kv in Results.ByName)
                if (kv.Key.StartsWith("RC_DEVICE_STATUS_", StringComparison.Ordinal))
                    map[kv.Value] = Convert.ToInt32(kv.Key.Substring("RC_DEVICE_STATUS_".Length), 16);
            return map;
        }

        static Dictionary<int, int> TagErrorOfCode()
        {
            var map = new Dictionary<int, int>();
            foreach (var kv in Results.ByName)
            {
                if (!kv.Key.StartsWith("RC_TAG_", StringComparison.Ordinal)) continue;
                string rest = kv.Key.Substring("RC_TAG_".Length);
                map[kv.Value] = rest.StartsWith("ERROR_", StringComparison.Ordinal)
                    ? Convert.ToInt32(rest.Substring("ERROR_".Length), 16) : tagErrorBytes[rest];
            }
            return map;
        }

        /// <summary>The exception for a failed call: <see cref="PeltaTimeoutException"/>,
        /// <see cref="LinkException"/>, <see cref="ReaderStatusException"/> or
        /// <see cref="TagException"/> by the code, else a plain <see cref="PeltaException"/>.</summary>
        /// <param name="code">The result code (not RC_OK).</param>
        /// <param name="function">The library function that returned it.</param>
        /// <param name="tagAccess">Whether the call was a tag access, so that a reader status that
        /// says the tag refused (no tag, access denied, overrun, locked, kill refused) is a
        /// <see cref="TagException"/>.</param>
        /// <param name="detail">What was being done, or null.</param>
        public static PeltaException For(int code, string function, bool tagAccess = false, string detail = null)
        {
            if (code == Codes.RC_TIMEOUT) return new PeltaTimeoutException(code, function, detail);
            if (linkFailures.Contains(code)) return new LinkException(code, function, detail);
            int b;
            if (tagErrorOfCode.TryGetValue(code, out b)) return new TagException(code, function, detail, b, null);
            int status;
            if (!statusOfCode.TryGetValue(code, out status)) status = code >= 1 && code <= 255 ? code : -1;
            if (status >= 0)
            {
                if (tagAccess && tagStatuses.Contains(status))
                    return new TagException(code, function, detail, null, status);
                return new ReaderStatusException(code, function, detail, status);
            }
            return new PeltaException(code, function, detail);
        }
    }

    /// <summary>No complete reply arrived within the time limit (<c>RC_TIMEOUT</c>), or a TCP
    /// connection was not made within its limit.</summary>
    public class PeltaTimeoutException : PeltaException
    {
        /// <summary>Makes the exception.</summary>
        /// <param name="code">The result code.</param>
        /// <param name="function">The function that returned it.</param>
        /// <param name="detail">What was being done, or null.</param>
        public PeltaTimeoutException(int code, string function, string detail = null) : base(code, function, detail) { }
    }

    /// <summary>The link failed: it could not be opened, a write or read failed, the peer reset or
    /// closed the connection, or there is no open link (<c>RC_OPEN_FAILED</c>,
    /// <c>RC_SYSTEM_ERROR</c>, <c>RC_WRITE_FAILED</c>, <c>RC_READ_FAILED</c>,
    /// <c>RC_NOT_CONNECTED</c>, <c>RC_CONNECTION_RESET</c>, <c>RC_INVALID_HANDLE</c>).</summary>
    public class LinkException : PeltaException
    {
        /// <summary>Makes the exception.</summary>
        /// <param name="code">The result code.</param>
        /// <param name="function">The function that returned it.</param>
        /// <param name="detail">What was being done, or null.</param>
        public LinkException(int code, string function, string detail = null) : base(code, function, detail) { }
    }

    /// <summary>The reader refused the command: <see cref="Status"/> is the status byte of its
    /// reply.</summary>
    public class ReaderStatusException : PeltaException
    {
        /// <summary>The reader's status byte.</summary>
        public byte Status { get; }

        /// <summary>Makes the exception.</summary>
        /// <param name="code">The result code.</param>
        /// <param name="function">The function that returned it.</param>
        /// <param name="detail">What was being done, or null.</param>
        /// <param name="status">The reader's status byte.</param>
        public ReaderStatusException(int code, string function, string detail, int status)
            : base(code, function, detail)
        {
            Status = (byte)status;
        }
    }

    /// <summary>A tag access failed at the tag: <see cref="TagError"/> is the tag's own error byte
    /// (the <c>RC_TAG_</c> codes of the block operations), else null; <see cref="Status"/> is the
    /// reader status byte that reported the refusal (no tag, access denied, overrun, locked, kill
    /// refused), else null.</summary>
    public class TagException : PeltaException
    {
        /// <summary>The tag's error byte, or null.</summary>
        public byte? TagError { get; }

        /// <summary>The reader status byte of the refusal, or null.</summary>
        public byte? Status { get; }

        /// <summary>Makes the exception.</summary>
        /// <param name="code">The result code.</param>
        /// <param name="function">The function that returned it.</param>
        /// <param name="detail">What was being done, or null.</param>
        /// <param name="tagError">The tag's error byte, or null.</param>
        /// <param name="status">The reader status byte, or null.</param>
        public TagException(int code, string function, string detail, int? tagError, int? status)
            : base(code, function, detail)
        {
            TagError = tagError.HasValue ? (byte?)tagError.Value : null;
            Status = status.HasValue ? (byte?)status.Value : null;
        }
    }
}
