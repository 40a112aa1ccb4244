using System;
using System.Net;
using System.Text;

namespace Pelta
{
    /// <summary>The air interface of an inventory or a tag access.</summary>
    public enum Air
    {
        /// <summary>ISO/IEC 18000-63 (EPC Gen2).</summary>
        Iso,
        /// <summary>GB/T 29768.</summary>
        Gb,
    }

    /// <summary>The memory banks of a tag.</summary>
    public enum Bank : byte
    {
        /// <summary>Bank 0: the kill and access passwords.</summary>
        Reserved = 0,
        /// <summary>Bank 1: the stored CRC, the PC word and the UII (EPC).</summary>
        Uii = 1,
        /// <summary>Bank 2: the tag's identifier.</summary>
        Tid = 2,
        /// <summary>Bank 3: user memory.</summary>
        User = 3,
    }

    /// <summary>What a lock acts on: the first lock byte. The lock bytes are the reader firmware's;
    /// these are the values the emulator takes (see docs/inventory-and-tag-access.md).</summary>
    public enum LockArea : byte
    {
        /// <summary>The kill password (bank 0, words 0 and 1).</summary>
        KillPassword = 0,
        /// <summary>The access password (bank 0, words 2 and 3).</summary>
        AccessPassword = 1,
        /// <summary>The UII bank.</summary>
        Uii = 2,
        /// <summary>The TID bank.</summary>
        Tid = 3,
        /// <summary>The user bank.</summary>
        User = 4,
    }

    /// <summary>What a lock does: the second lock byte.</summary>
    public enum LockAction : byte
    {
        /// <summary>Open the area again.</summary>
        Unlock = 0,
        /// <summary>Writable (and a password readable) only in the secured state, with the access password.</summary>
        Lock = 1,
        /// <summary>Never written again (and a password never read): this cannot be undone.</summary>
        Permalock = 2,
    }

    /// <summary>One inventory report: the tag's UII and the report's words and block.</summary>
    /// <remarks>An inventory allocates this object and its <see cref="Uii"/> array per report and
    /// nothing else; <see cref="UiiHex"/>, <see cref="Epc"/> and <see cref="Block"/> are made when asked.</remarks>
    public sealed class TagReport
    {
        readonly ulong block;   // the six-byte block, first byte in the lowest bits
        readonly bool iso;
        string hex;
        Epc epc;
        bool decoded;

        internal TagReport(byte[] uii, ushort first, ushort second, ulong block, bool iso)
        {
            Uii = uii;
            FirstWord = first;
            SecondWord = second;
            this.block = block;
            this.iso = iso;
        }

        /// <summary>The UII decoded as a GS1 EPC (scheme, fields, URIs) by libpelta-epc, with the PC
        /// word, on first use; null for a UII that is no EPC the library knows, and for GB/T
        /// 29768 reports.</summary>
        public Epc Epc
        {
            get
            {
                if (!decoded)
                {
                    epc = iso ? Epc.TryDecode(Uii, FirstWord) : null;
                    decoded = true;
                }
                return epc;
            }
        }

        /// <summary>The tag's UII (its EPC under ISO/IEC 18000-63), as the tag sent it.</summary>
        public byte[] Uii { get; }

        /// <summary>The UII in upper-case hex, made on first use.</summary>
        public string UiiHex { get { return hex ?? (hex = Hex.Of(Uii)); } }

        /// <summary>The report's first word: under ISO/IEC 18000-63 the tag's PC word.</summary>
        public ushort FirstWord { get; }

        /// <summary>The report's second word: under ISO/IEC 18000-63 the stored CRC.</summary>
        public ushort SecondWord { get; }

        /// <summary>The report's six-byte block (on the emulator RSSI, antenna, channel and a
        /// two-byte read count; its meaning is the reader firmware's). A new array each call.</summary>
        public byte[] Block
        {
            get
            {
                var b = new byte[6];
                for (int i = 0; i < 6; i++) b[i] = (byte)(block >> (8 * i));
                return b;
            }
        }

        /// <summary>The UII in hex and the two words.</summary>
        public override string ToString()
        {
            return string.Format("TagReport(uii={0}, words=0x{1:X4} 0x{2:X4})", UiiHex, FirstWord, SecondWord);
        }
    }

    /// <summary>The tag that answered an access: its UII and the reply's six-byte block.</summary>
    public sealed class TagAccess
    {
        internal TagAccess(byte[] uii, byte[] block) { Uii = uii; Block = block; }

        /// <summary>The UII of the tag that answered.</summary>
        public byte[] Uii { get; }

        /// <summary>The UII in upper-case hex.</summary>
        public string UiiHex { get { return Hex.Of(Uii); } }

        /// <summary>The reply's six-byte block.</summary>
        public byte[] Block { get; }
    }

    /// <summary>A read reply: the tag that answered and the words read.</summary>
    public sealed class ReadResult
    {
        internal ReadResult(byte[] uii, byte[] block, byte[] data) { Uii = uii; Block = block; Data = data; }

        /// <summary>The UII of the tag that answered.</summary>
        public byte[] Uii { get; }

        /// <summary>The reply's six-byte block.</summary>
        public byte[] Block { get; }

        /// <summary>The words read, two bytes a word as they lie on the tag.</summary>
        public byte[] Data { get; }
    }

    /// <summary>The reader's identity: its two 32-byte blocks and the rest, as text up to the first
    /// NUL byte; <see cref="Raw"/> keeps the reply bytes in reply order.</summary>
    public sealed class ReaderIdentity
    {
        internal ReaderIdentity(byte[] raw)
        {
            Raw = raw;
            BlockA = Text(raw, 0, 32);
            BlockB = Text(raw, 32, 32);
            Tail = Text(raw, 64, raw.Length - 64);
        }

        static string Text(byte[] b, int at, int n)
        {
            int end = Array.IndexOf(b, (byte)0, at, n);
            return Encoding.GetEncoding(28591).GetString(b, at, (end < 0 ? at + n : end) - at);
        }

        /// <summary>Reply data bytes 0..31 as text (the first NUL ends it).</summary>
        public string BlockA { get; }

        /// <summary>Reply data bytes 32..63 as text.</summary>
        public string BlockB { get; }

        /// <summary>Reply data bytes 64 and on, as text.</summary>
        public string Tail { get; }

        /// <summary>The reply's data bytes, 254 of them, in reply order.</summary>
        public byte[] Raw { get; }

        /// <summary>The three parts.</summary>
        public override string ToString() { return BlockA + " | " + BlockB + " | " + Tail; }
    }

    /// <summary>The two transmit power bytes; their meaning is the reader firmware's.</summary>
    public struct RfPower : IEquatable<RfPower>
    {
        /// <summary>Makes the pair.</summary>
        /// <param name="first">The first byte.</param>
        /// <param name="second">The second byte.</param>
        public RfPower(byte first, byte second) { First = first; Second = second; }
        /// <summary>The first byte.</summary>
        public byte First { get; }
        /// <summary>The second byte.</summary>
        public byte Second { get; }
        /// <summary>Whether both bytes are equal.</summary>
        /// <param name="other">The other pair.</param>
        public bool Equals(RfPower other) { return First == other.First && Second == other.Second; }
        /// <summary>Whether both bytes are equal.</summary>
        /// <param name="obj">The other pair.</param>
        public override bool Equals(object obj) { return obj is RfPower && Equals((RfPower)obj); }
        /// <summary>A hash of both bytes.</summary>
        public override int GetHashCode() { return First << 8 | Second; }
        /// <summary>The two bytes.</summary>
        public override string ToString() { return "RfPower(" + First + ", " + Second + ")"; }
    }

    /// <summary>The two temperature setting bytes.</summary>
    public struct Temperature
    {
        /// <summary>Makes the pair.</summary>
        /// <param name="first">The first byte.</param>
        /// <param name="second">The second byte.</param>
        public Temperature(byte first, byte second) { First = first; Second = second; }
        /// <summary>The first byte.</summary>
        public byte First { get; }
        /// <summary>The second byte.</summary>
        public byte Second { get; }
    }

    /// <summary>The duty byte and the 32-bit duty word.</summary>
    public struct DutyCycle
    {
        /// <summary>Makes the setting.</summary>
        /// <param name="duty">The duty byte.</param>
        /// <param name="word">The duty word.</param>
        public DutyCycle(byte duty, uint word) { Duty = duty; Word = word; }
        /// <summary>The duty byte.</summary>
        public byte Duty { get; }
        /// <summary>The 32-bit duty word.</summary>
        public uint Word { get; }
    }

    /// <summary>The reader's frequency plan; the values mean what the reader's firmware says.</summary>
    public struct FrequencyPlan
    {
        /// <summary>Makes the plan.</summary>
        /// <param name="lead">The lead byte.</param>
        /// <param name="first">The first 16-bit value.</param>
        /// <param name="second">The second 16-bit value.</param>
        /// <param name="third">The third 16-bit value.</param>
        /// <param name="trail">The trailing byte.</param>
        public FrequencyPlan(byte lead, ushort first, ushort second, ushort third, byte trail)
        {
            Lead = lead; First = first; Second = second; Third = third; Trail = trail;
        }
        /// <summary>The lead byte.</summary>
        public byte Lead { get; }
        /// <summary>The first 16-bit value.</summary>
        public ushort First { get; }
        /// <summary>The second 16-bit value.</summary>
        public ushort Second { get; }
        /// <summary>The third 16-bit value.</summary>
        public ushort Third { get; }
        /// <summary>The trailing byte.</summary>
        public byte Trail { get; }
    }

    /// <summary>The reader's network settings: its IPv4 address, mask and gateway, and its TCP port.</summary>
    public sealed class NetworkSettings
    {
        /// <summary>Makes the settings; every address must be IPv4.</summary>
        /// <param name="address">The reader's address.</param>
        /// <param name="mask">The network mask.</param>
        /// <param name="gateway">The gateway.</param>
        /// <param name="port">The TCP port, 0..65535.</param>
        public NetworkSettings(IPAddress address, IPAddress mask, IPAddress gateway, int port)
        {
            Address = V4(address, "address");
            Mask = V4(mask, "mask");
            Gateway = V4(gateway, "gateway");
            if (port < 0 || port > 0xFFFF) throw new ArgumentOutOfRangeException("port", port, "a TCP port is 0 to 65535");
            Port = port;
        }

        static IPAddress V4(IPAddress a, string name)
        {
            if (a == null) throw new ArgumentNullException(name);
            if (a.AddressFamily != System.Net.Sockets.AddressFamily.InterNetwork)
                throw new ArgumentException("the reader's network settings are IPv4 addresses, not " + a, name);
            return a;
        }

        internal static uint ToWord(IPAddress a)
        {
            byte[] b = a.GetAddressBytes();
            return (uint)(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
        }

        internal static IPAddress FromWord(uint w)
        {
            return new IPAddress(new[] { (byte)(w >> 24), (byte)(w >> 16), (byte)(w >> 8), (byte)w });
        }

        /// <summary>The reader's IPv4 address.</summary>
        public IPAddress Address { get; }
        /// <summary>The network mask.</summary>
        public IPAddress Mask { get; }
        /// <summary>The gateway.</summary>
        public IPAddress Gateway { get; }
        /// <summary>The TCP port.</summary>
        public int Port { get; }
    }

    static class Hex
    {
        const string digits = "0123456789ABCDEF";

        internal static string Of(byte[] b)
        {
            var c = new char[b.Length * 2];
            for (int i = 0; i < b.Length; i++)
            {
                c[2 * i] = digits[b[i] >> 4];
                c[2 * i + 1] = digits[b[i] & 15];
            }
            return new string(c);
        }
    }
}
