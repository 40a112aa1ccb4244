using System;
using System.Collections.Generic;
using System.IO;
using System.Net;
using System.Net.Sockets;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;
using Pelta.Interop;
using N = Pelta.Interop.NativeMethods;

namespace Pelta
{
    /// <summary>
    /// One link to a reader, opened with <see cref="OpenTcp"/> or <see cref="OpenSerial"/> and
    /// closed by <see cref="Dispose"/>. Failures throw a <see cref="PeltaException"/> subclass; bad
    /// arguments throw <see cref="ArgumentException"/> before anything is sent.
    /// </summary>
    /// <remarks>
    /// The library holds one link per process: one <see cref="Reader"/> is open at a time, and a
    /// second open throws <see cref="InvalidOperationException"/> until the first is disposed.
    /// Calls from several threads are serialised (the library takes the link's lock for each
    /// exchange, and a Reader keeps each multi-step sequence, such as a tag access or an update,
    /// together). While an <see cref="Inventory(Air, CancellationToken)"/> runs, other calls throw
    /// <see cref="InvalidOperationException"/>: end the enumeration first.
    /// </remarks>
    public sealed unsafe partial class Reader : IDisposable
    {
        const ushort CollectMs = 200;   // one collector call of an inventory: a time-out means "no tag yet"
        const ushort StopMs = 2000;
        static readonly byte[] noPassword = new byte[4];
        static readonly object processGate = new object();
        static Reader current;

        readonly object sync = new object();
        readonly int handle;
        bool disposed;
        object inventory;       // the running inventory's token, or null

        static Reader()
        {
            NativeLookup.Ensure();
        }

        Reader(int handle, string link)
        {
            this.handle = handle;
            Link = link;
        }

        /// <summary>The link, as "tcp ADDRESS:PORT" or "serial PORT".</summary>
        public string Link { get; }

        /// <summary>The library's handle of this link, for the functions of <see cref="NativeMethods"/>.</summary>
        public int Handle { get { return handle; } }

        /// <summary>Whether the link is still open.</summary>
        public bool IsOpen { get { lock (sync) return !disposed; } }

        // ---- opening and closing ------------------------------------------------------------

        /// <summary>Connects to the reader at <paramref name="host"/> (an IPv4 address, or a name
        /// resolved to IPv4) and TCP <paramref name="port"/>.</summary>
        /// <param name="host">The reader's IPv4 address or host name. The library connects IPv4 only.</param>
        /// <param name="port">The TCP port, 1 to 65535.</param>
        /// <param name="connectTimeout">The time allowed for the connection; 3 s unless given.</param>
        /// <exception cref="ArgumentException">The host is empty or IPv6, the port or the time-out out of range.</exception>
        /// <exception cref="LinkException">The connection was refused or failed, or the name did not resolve.</exception>
        /// <exception cref="PeltaTimeoutException">The connection was not made in time.</exception>
        /// <exception cref="InvalidOperationException">Another Reader is open in this process.</exception>
        public static Reader OpenTcp(string host, int port = 4001, TimeSpan? connectTimeout = null)
        {
            if (host == null) throw new ArgumentNullException("host");
            if (host.Length == 0) throw new ArgumentException("the host is empty", "host");
            if (port < 1 || port > 0xFFFF) throw new ArgumentOutOfRangeException("port", port, "a TCP port is 1 to 65535");
            uint ms = Milliseconds(connectTimeout ?? TimeSpan.FromSeconds(3), uint.MaxValue, "connectTimeout");
            IPAddress address;
            if (IPAddress.TryParse(host.Trim('[', ']'), out address))
            {
                if (address.AddressFamily != AddressFamily.InterNetwork)
                    throw new ArgumentException("the library connects IPv4 only, not " + host +
                                                ": give the reader's IPv4 address or a name that resolves to one", "host");
            }
            else
            {
                address = Resolve(host);
            }
            string text = address.ToString();
            return Open("tcp " + text + ":" + port, "Pelta_GRL_OpenNetConnection", (int* h) =>
                N.Pelta_GRL_OpenNetConnection(h, text, (ushort)port, ms));
        }

        static IPAddress Resolve(string host)
        {
            IPAddress[] all;
            try
            {
                all = Dns.GetHostAddresses(host);
            }
            catch (SocketException e)
            {
                throw new LinkException(Codes.RC_SYSTEM_ERROR, "Dns.GetHostAddresses", host + ": " + e.Message);
            }
            foreach (var a in all)
                if (a.AddressFamily == AddressFamily.InterNetwork) return a;
            throw new LinkException(Codes.RC_SYSTEM_ERROR, "Dns.GetHostAddresses", host + " has no IPv4 address, and the library connects IPv4 only");
        }

        /// <summary>Opens a serial port: a port name ("COM3"; on Linux the device that the
        /// environment variable PELTA_COM3 names, else /dev/ttyS2) or, on Linux, a device path
        /// ("/dev/ttyUSB0", "/dev/serial/by-id/..."), which is given a PELTA_COMn of this process.</summary>
        /// <param name="port">The port name or device path.</param>
        /// <exception cref="ArgumentException">Neither a port name nor (on Linux) a device path.</exception>
        /// <exception cref="LinkException">The port could not be opened (missing, no permission, held by another program).</exception>
        /// <exception cref="InvalidOperationException">Another Reader is open in this process.</exception>
        public static Reader OpenSerial(string port)
        {
            if (port == null) throw new ArgumentNullException("port");
            string name = port;
            if (!IsComName(port))
            {
                if (!Posix.IsUnix || !port.Contains("/"))
                    throw new ArgumentException("not a port name (COM1, COM2, ...)" + (Posix.IsUnix ? " or a device path" : "") + ": '" + port + "'", "port");
                name = Posix.ComForPath(port);
            }
            return Open("serial " + port, "Pelta_GRL_OpenDevice", (int* h) => N.Pelta_GRL_OpenDevice(h, name));
        }

        static bool IsComName(string s)
        {
            if (s.Length < 4 || !s.StartsWith("COM", StringComparison.Ordinal) || s[3] == '0') return false;
            for (int i = 3; i < s.Length; i++)
                if (s[i] < '0' || s[i] > '9') return false;
            return true;
        }

        delegate int Opener(int* handle);

        static Reader Open(string link, string function, Opener opener)
        {
            lock (processGate)
            {
                if (current != null)
                    throw new InvalidOperationException("the library holds one link per process: dispose the open Reader (" + current.Link + ") first");
                int h = -1;
                int rc = opener(&h);
                if (rc != Codes.RC_OK) throw PeltaException.For(rc, function, false, link);
                current = new Reader(h, link);
                return current;
            }
        }

        /// <summary>Opens a TCP link on the thread pool; see <see cref="OpenTcp"/>.</summary>
        /// <param name="host">The reader's IPv4 address or host name.</param>
        /// <param name="port">The TCP port.</param>
        /// <param name="connectTimeout">The time allowed for the connection.</param>
        public static Task<Reader> OpenTcpAsync(string host, int port = 4001, TimeSpan? connectTimeout = null)
        {
            return Task.Run(() => OpenTcp(host, port, connectTimeout));
        }

        /// <summary>Stops a running inventory and closes the link; a second call does nothing.</summary>
        public void Dispose()
        {
            int rc;
            lock (sync)
            {
                if (disposed) return;
                if (inventory != null)
                {
                    N.Pelta_ISO_InventoryStop(handle, StopMs);  // either family's stop ends the run; the link closes next
                    inventory = null;
                }
                rc = N.Pelta_GRL_CloseDevice(handle);
                disposed = true;
                lock (processGate)
                    if (current == this) current = null;
            }
            if (rc != Codes.RC_OK) throw PeltaException.For(rc, "Pelta_GRL_CloseDevice", false, Link);
        }

        /// <summary>The link and whether it is open.</summary>
        public override string ToString() { return "Reader(" + Link + (IsOpen ? ")" : ", closed)"); }

        // ---- the call plumbing --------------------------------------------------------------

        // Under the lock: the link is open and no inventory but `owner` runs.
        void CheckIdle(object owner = null)
        {
            // The handle of a closed link may be reused by the next one: it is never passed on.
            if (disposed) throw new ObjectDisposedException("Reader", "the Reader (" + Link + ") is closed");
            if (inventory != null && inventory != owner)
                throw new InvalidOperationException("an inventory is running on this Reader: end its enumeration (break, or cancel its token) first");
        }

        // Under the lock: the handle, once CheckIdle has passed.
        int Idle(object owner = null)
        {
            CheckIdle(owner);
            return handle;
        }

        static void Check(int rc, string function, bool tagAccess = false, string detail = null)
        {
            if (rc != Codes.RC_OK) throw PeltaException.For(rc, function, tagAccess, detail);
        }

        internal static uint Milliseconds(TimeSpan t, uint max, string name)
        {
            double ms = Math.Round(t.TotalMilliseconds);
            if (ms < 1 || ms > max)
                throw new ArgumentOutOfRangeException(name, t, "a time limit is 1 ms to " + max + " ms");
            return (uint)ms;
        }

        static ushort Limit(TimeSpan? t, TimeSpan fallback, string name = "timeout")
        {
            return (ushort)Milliseconds(t ?? fallback, 0xFFFF, name);
        }

        static byte[] Password(byte[] password, string name = "password")
        {
            if (password == null) return noPassword;
            if (password.Length != 4) throw new ArgumentException("a password is 4 bytes, not " + password.Length, name);
            return password;
        }

        static ushort Address(int address)
        {
            if (address < 0 || address > 0xFFFF) throw new ArgumentOutOfRangeException("address", address, "a word address is 0 to 65535");
            return (ushort)address;
        }

        static void CheckAir(Air air)
        {
            if (air != Air.Iso && air != Air.Gb) throw new ArgumentOutOfRangeException("air", air, "Air.Iso or Air.Gb");
        }

        static byte[] Copy(byte* p, int n)
        {
            var b = new byte[n];
            if (n > 0) Marshal.Copy((IntPtr)p, b, 0, n);
            return b;
        }

        // ---- identity and state -------------------------------------------------------------

        /// <summary>The reader's identity.</summary>
        public ReaderIdentity GetInfo()
        {
            ReaderInfo rec;
            int rc; lock (sync) rc = N.Pelta_GRL_GetInfo(Idle(), &rec); Check(rc, "Pelta_GRL_GetInfo");
            var raw = new byte[ReaderInfo.CSize];
            // The record holds the reply's second block first: put the bytes back in reply order.
            Marshal.Copy((IntPtr)rec.block_a, raw, 0, 32);
            Marshal.Copy((IntPtr)rec.block_b, raw, 32, 32);
            Marshal.Copy((IntPtr)rec.tail, raw, 64, 190);
            return new ReaderIdentity(raw);
        }

        /// <summary>The reader's identity, on the thread pool.</summary>
        public Task<ReaderIdentity> GetInfoAsync() { return Task.Run(() => GetInfo()); }

        /// <summary>The reader's 16-bit status word.</summary>
        public ushort GetStatus()
        {
            ushort w;
            int rc; lock (sync) rc = N.Pelta_GRL_GetDeviceSta(Idle(), &w); Check(rc, "Pelta_GRL_GetDeviceSta");
            return w;
        }

        /// <summary>Asks the reader to reboot; the link stays open.</summary>
        public void Reboot() { int rc; lock (sync) rc = N.Pelta_GRL_RebootDevice(Idle()); Check(rc, "Pelta_GRL_RebootDevice"); }

        /// <summary>Has the reader store its current settings.</summary>
        public void SaveSettings() { int rc; lock (sync) rc = N.Pelta_GRL_SaveSetting(Idle()); Check(rc, "Pelta_GRL_SaveSetting"); }

        /// <summary>Has the reader bring back its stored settings.</summary>
        public void RestoreSettings() { int rc; lock (sync) rc = N.Pelta_GRL_RestoreSetting(Idle()); Check(rc, "Pelta_GRL_RestoreSetting"); }

        // ---- settings -----------------------------------------------------------------------

        /// <summary>The two transmit power bytes.</summary>
        public RfPower RfPower
        {
            get
            {
                byte a, b;
                int rc; lock (sync) rc = N.Pelta_GRL_GetRFPower(Idle(), &a, &b); Check(rc, "Pelta_GRL_GetRFPower");
                return new RfPower(a, b);
            }
            set { int rc; lock (sync) rc = N.Pelta_GRL_SetRFPower(Idle(), value.First, value.Second); Check(rc, "Pelta_GRL_SetRFPower"); }
        }

        /// <summary>The frequency plan.</summary>
        public FrequencyPlan Frequency
        {
            get
            {
                FreqParam f;
                int rc; lock (sync) rc = N.Pelta_GRL_GetFreq(Idle(), &f); Check(rc, "Pelta_GRL_GetFreq");
                return new FrequencyPlan(f.lead, f.first, f.second, f.third, f.trail);
            }
            set
            {
                var f = new FreqParam { lead = value.Lead, first = value.First, second = value.Second, third = value.Third, trail = value.Trail };
                int rc; lock (sync) rc = N.Pelta_GRL_SetFreq(Idle(), &f); Check(rc, "Pelta_GRL_SetFreq");
            }
        }

        /// <summary>The antenna byte. Setting it sends the value; what the reader made of it is what a later read gives.</summary>
        public byte Antenna
        {
            get { byte v; int rc; lock (sync) rc = N.Pelta_GRL_GetAntenna(Idle(), &v); Check(rc, "Pelta_GRL_GetAntenna"); return v; }
            set { byte v = value; int rc; lock (sync) rc = N.Pelta_GRL_SetAntenna(Idle(), &v); Check(rc, "Pelta_GRL_SetAntenna"); }
        }

        /// <summary>The modulation byte.</summary>
        public byte Modulation
        {
            get { byte v; int rc; lock (sync) rc = N.Pelta_GRL_GetModu(Idle(), &v); Check(rc, "Pelta_GRL_GetModu"); return v; }
            set { int rc; lock (sync) rc = N.Pelta_GRL_SetModu(Idle(), value); Check(rc, "Pelta_GRL_SetModu"); }
        }

        /// <summary>The air-interface protocol type byte.</summary>
        public byte RfidType
        {
            get { byte v; int rc; lock (sync) rc = N.Pelta_GRL_GetRFIDType(Idle(), &v); Check(rc, "Pelta_GRL_GetRFIDType"); return v; }
            set { int rc; lock (sync) rc = N.Pelta_GRL_SetRFIDType(Idle(), value); Check(rc, "Pelta_GRL_SetRFIDType"); }
        }

        /// <summary>The duty byte and the 32-bit duty word.</summary>
        public DutyCycle DutyCycle
        {
            get
            {
                byte d; uint w;
                int rc; lock (sync) rc = N.Pelta_GRL_GetDuty(Idle(), &d, &w); Check(rc, "Pelta_GRL_GetDuty");
                return new DutyCycle(d, w);
            }
            set { int rc; lock (sync) rc = N.Pelta_GRL_SetDuty(Idle(), value.Duty, value.Word); Check(rc, "Pelta_GRL_SetDuty"); }
        }

        /// <summary>The two temperature setting bytes.</summary>
        public Temperature Temperature
        {
            get
            {
                byte a, b;
                int rc; lock (sync) rc = N.Pelta_GRL_GetTemperature(Idle(), &a, &b); Check(rc, "Pelta_GRL_GetTemperature");
                return new Temperature(a, b);
            }
            set { int rc; lock (sync) rc = N.Pelta_GRL_SetTemperature(Idle(), value.First, value.Second); Check(rc, "Pelta_GRL_SetTemperature"); }
        }

        /// <summary>The 16-bit sleep time; setting it sends option 0 (see <see cref="SetSleepTime"/>).</summary>
        public ushort SleepTime
        {
            get { ushort v; int rc; lock (sync) rc = N.Pelta_GRL_GetSleepTime(Idle(), &v); Check(rc, "Pelta_GRL_GetSleepTime"); return v; }
            set { SetSleepTime(value, 0); }
        }

        /// <summary>Sets the sleep time with an option byte.</summary>
        /// <param name="sleepTime">The 16-bit sleep time.</param>
        /// <param name="option">The option byte.</param>
        public void SetSleepTime(ushort sleepTime, byte option)
        {
            int rc; lock (sync) rc = N.Pelta_GRL_SetSleepTime(Idle(), sleepTime, option); Check(rc, "Pelta_GRL_SetSleepTime");
        }

        /// <summary>The reader's network settings.</summary>
        public NetworkSettings Network
        {
            get
            {
                uint a, m, g; ushort p;
                int rc; lock (sync) rc = N.Pelta_GRL_GetNetworkInfo(Idle(), &a, &m, &g, &p); Check(rc, "Pelta_GRL_GetNetworkInfo");
                return new NetworkSettings(NetworkSettings.FromWord(a), NetworkSettings.FromWord(m), NetworkSettings.FromWord(g), p);
            }
            set
            {
                if (value == null) throw new ArgumentNullException("value");
                uint a = NetworkSettings.ToWord(value.Address), m = NetworkSettings.ToWord(value.Mask), g = NetworkSettings.ToWord(value.Gateway);
                int rc; lock (sync) rc = N.Pelta_GRL_SetNetworkInfo(Idle(), a, m, g, (ushort)value.Port); Check(rc, "Pelta_GRL_SetNetworkInfo");
            }
        }

        // ---- inventory ----------------------------------------------------------------------

        /// <summary>
        /// Runs an inventory and yields each tag report as it arrives, until the enumeration ends:
        /// leaving the loop (<c>break</c>, an exception, the end of a LINQ <c>Take</c>), cancelling
        /// <paramref name="ct"/>, or the reader reporting a finite inventory done. The reader's
        /// inventory is stopped then. Cancellation is seen within 200 ms and throws
        /// <see cref="OperationCanceledException"/> after the stop.
        /// </summary>
        /// <param name="air">The air interface.</param>
        /// <param name="ct">Ends the inventory when cancelled.</param>
        /// <remarks>Nothing is sent until the enumeration starts. Until it ends, other calls on
        /// this Reader throw <see cref="InvalidOperationException"/>. An enumerator that is dropped
        /// without being disposed leaves the reader's inventory running until the Reader is disposed.</remarks>
        public IEnumerable<TagReport> Inventory(Air air = Air.Iso, CancellationToken ct = default(CancellationToken))
        {
            return Inventory(air, 0, 0, ct);
        }

        /// <summary>Runs an inventory with the reader's option byte and 32-bit parameter (their
        /// meaning is the reader firmware's; a finite parameter ends it after that many rounds).</summary>
        /// <param name="air">The air interface.</param>
        /// <param name="option">The inventory option byte.</param>
        /// <param name="parameter">The inventory parameter.</param>
        /// <param name="ct">Ends the inventory when cancelled.</param>
        public IEnumerable<TagReport> Inventory(Air air, byte option, uint parameter, CancellationToken ct = default(CancellationToken))
        {
            CheckAir(air);
            lock (sync) CheckIdle();
            return RunInventory(air, option, parameter, ct);
        }

        IEnumerable<TagReport> RunInventory(Air air, byte option, uint parameter, CancellationToken ct)
        {
            var token = new object();
            bool iso = air == Air.Iso;
            string collector = iso ? "Pelta_ISO_GetTagUii" : "Pelta_GB_GetTagUii";
            // One record for the whole run, outside the managed heap: a local would be zeroed at
            // every call (254 bytes), and the collector writes only what a report holds.
            IntPtr record = Marshal.AllocHGlobal(TagUiiRecord.CSize);
            bool failed = true;
            try
            {
                StartInventory(token, iso, option, parameter);
                while (true)
                {
                    ct.ThrowIfCancellationRequested();
                    int rc;
                    TagReport report = Collect(token, iso, record, out rc);
                    if (report != null)
                    {
                        yield return report;
                        continue;
                    }
                    if (rc == Codes.RC_TIMEOUT || rc == Codes.RC_BAD_REPLY) continue;   // no report yet, or a garbled one passed over
                    if (rc == Codes.RC_DEVICE_STATUS_22) break;                          // a finite inventory has run all its rounds
                    throw PeltaException.For(rc, collector);
                }
                failed = false;
            }
            finally
            {
                try
                {
                    // After a collector's failure the stop is tried, but its own failure is not reported over it.
                    StopInventory(token, iso, failed && !ct.IsCancellationRequested);
                }
                finally
                {
                    Marshal.FreeHGlobal(record);
                }
            }
        }

        void StartInventory(object token, bool iso, byte option, uint parameter)
        {
            lock (sync)
            {
                CheckIdle();
                int rc = iso ? N.Pelta_ISO_InventoryContinue(handle, option, parameter)
                             : N.Pelta_GB_InventoryContinue(handle, option, parameter);
                Check(rc, iso ? "Pelta_ISO_InventoryContinue" : "Pelta_GB_InventoryContinue");
                inventory = token;
            }
        }

        TagReport Collect(object token, bool iso, IntPtr record, out int rc)
        {
            var rec = (TagUiiRecord*)record;
            lock (sync)
            {
                CheckIdle(token);
                rc = iso ? N.Pelta_ISO_GetTagUii(handle, rec, CollectMs) : N.Pelta_GB_GetTagUii(handle, rec, CollectMs);
            }
            if (rc != Codes.RC_OK) return null;
            byte* b = rec->block;
            ulong block = (ulong)b[0] | (ulong)b[1] << 8 | (ulong)b[2] << 16 | (ulong)b[3] << 24 | (ulong)b[4] << 32 | (ulong)b[5] << 40;
            int n = rec->uii_len;
            var uii = new byte[n];
            byte* from = rec->uii;
            for (int i = 0; i < n; i++) uii[i] = from[i];
            return new TagReport(uii, rec->first, rec->second, block, iso);
        }

        void StopInventory(object token, bool iso, bool quiet)
        {
            int rc;
            lock (sync)
            {
                if (inventory != token) return;   // already stopped, by Dispose
                inventory = null;
                if (disposed) return;
                rc = iso ? N.Pelta_ISO_InventoryStop(handle, StopMs) : N.Pelta_GB_InventoryStop(handle, StopMs);
            }
            if (!quiet) Check(rc, iso ? "Pelta_ISO_InventoryStop" : "Pelta_GB_InventoryStop");
        }

        /// <summary>Runs an inventory on the thread pool, calling <paramref name="onTag"/> for each
        /// report, until <paramref name="ct"/> is cancelled (the task then ends as cancelled) or a
        /// finite inventory is done.</summary>
        /// <param name="onTag">Called on the inventory's thread for each report.</param>
        /// <param name="air">The air interface.</param>
        /// <param name="ct">Ends the inventory.</param>
        public Task InventoryAsync(Action<TagReport> onTag, Air air = Air.Iso, CancellationToken ct = default(CancellationToken))
        {
            if (onTag == null) throw new ArgumentNullException("onTag");
            var reports = Inventory(air, ct);
            return Task.Run(() => { foreach (var r in reports) onTag(r); }, ct);
        }
    }
}
