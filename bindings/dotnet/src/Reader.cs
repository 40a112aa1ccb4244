using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
using Pelta.Interop;
using S = Pelta.Interop.SessionNativeMethods;

namespace Pelta
{
    /// <summary>
    /// One link to one reader: a session of the session library (libpelta-session), opened with
    /// <see cref="Open"/>, <see cref="OpenTcp"/> or <see cref="OpenSerial"/> and closed by
    /// <see cref="Dispose"/>. Failures throw a <see cref="PeltaException"/> subclass; bad arguments
    /// throw <see cref="ArgumentException"/> before anything is sent.
    /// </summary>
    /// <remarks>
    /// Any number of Readers may be open in one process, each on its own link; calls on different
    /// Readers run in parallel. Calls on one Reader from several threads are serialised, and each
    /// sequence of several calls (a tag access, an update) is kept together. While an
    /// <see cref="Inventory(Air, CancellationToken)"/> runs, other calls on the same Reader throw
    /// <see cref="InvalidOperationException"/>: end the enumeration first.
    /// </remarks>
    public sealed unsafe partial class Reader : IDisposable
    {
        const ushort StopMs = 2000;
        static readonly byte[] noPassword = new byte[4];

        readonly object sync = new object();
        readonly object cancelGate = new object();   // a cancel from a token against the close
        readonly IntPtr session;
        bool disposed;
        bool closed;            // under cancelGate: the session is freed
        volatile bool disposing;  // a Dispose has begun: a call that it cut short reports the disposal
        object inventory;       // the running inventory's token, or null
        bool inventoryIso;

        static Reader()
        {
            NativeLookup.Ensure();
        }

        Reader(IntPtr session, string link)
        {
            this.session = session;
            Link = link;
        }

        /// <summary>The link string: <c>tcp://HOST:PORT</c> or <c>serial:PORT</c>.</summary>
        public string Link { get; }

        /// <summary>The session, for the functions of <see cref="SessionNativeMethods"/>; valid until <see cref="Dispose"/>.</summary>
        public IntPtr Session { get { return session; } }

        /// <summary>Whether the link is still open.</summary>
        public bool IsOpen { get { lock (sync) return !disposed; } }

        // ---- opening and closing ------------------------------------------------------------

        /// <summary>Opens a link string: <c>tcp://HOST[:PORT]</c> (a host name, an IPv4 address, or
        /// an IPv6 address in brackets; port 4001 unless given) or <c>serial:COMn</c> /
        /// <c>serial:DEVICE</c> (a device path such as <c>/dev/ttyUSB0</c>).</summary>
        /// <param name="link">The link string.</param>
        /// <param name="connectTimeout">TCP: the time allowed for the connection, all addresses of a name together; 3 s unless given.</param>
        /// <exception cref="ArgumentException">The string is not a link; the message names the part at fault.</exception>
        /// <exception cref="LinkException">The connection was refused, the name does not resolve, or the device cannot be opened.</exception>
        /// <exception cref="PeltaTimeoutException">The connection was not made in time.</exception>
        public static Reader Open(string link, TimeSpan? connectTimeout = null)
        {
            if (link == null) throw new ArgumentNullException("link");
            uint ms = Milliseconds(connectTimeout ?? TimeSpan.FromSeconds(3), uint.MaxValue, "connectTimeout");
            pelta_link_parts parts;
            if (S.pelta_link_parse(link, &parts) != Codes.RC_OK)
                throw new ArgumentException(LinkFault(link, parts.fault), "link");
            var options = new pelta_session_options { size = (uint)pelta_session_options.CSize, connect_limit_ms = ms };
            IntPtr s;
            int rc = S.pelta_session_open(link, &options, &s);
            if (rc != Codes.RC_OK) throw PeltaException.For(rc, "pelta_session_open", false, link);
            return new Reader(s, link);
        }

        static string LinkFault(string link, int fault)
        {
            switch (fault)
            {
                case SessionCodes.PELTA_LINK_FAULT_HOST:
                    return "'" + link + "': the host is empty, neither a host name nor an IPv4 address, or an IPv6 address without brackets";
                case SessionCodes.PELTA_LINK_FAULT_PORT:
                    return "'" + link + "': the port is not a number from 1 to 65535";
                case SessionCodes.PELTA_LINK_FAULT_SERIAL:
                    return "'" + link + "': the serial port is neither COM and a number nor a device path";
                default:
                    return "'" + link + "' is no link: tcp://HOST[:PORT], serial:COMn or serial:DEVICE";
            }
        }

        /// <summary>Connects to the reader at <paramref name="host"/> and TCP <paramref name="port"/>.</summary>
        /// <param name="host">A host name, an IPv4 address or an IPv6 address (with or without brackets).</param>
        /// <param name="port">The TCP port, 1 to 65535.</param>
        /// <param name="connectTimeout">The time allowed for the connection; 3 s unless given.</param>
        /// <exception cref="ArgumentException">The host is empty, the port or the time-out out of range.</exception>
        /// <exception cref="LinkException">The connection was refused or failed, or the name did not resolve.</exception>
        /// <exception cref="PeltaTimeoutException">The connection was not made in time.</exception>
        public static Reader OpenTcp(string host, int port = 4001, TimeSpan? connectTimeout = null)
        {
            if (host == null) throw new ArgumentNullException("host");
            if (host.Length == 0) throw new ArgumentException("the host is empty", "host");
            if (port < 1 || port > 0xFFFF) throw new ArgumentOutOfRangeException("port", port, "a TCP port is 1 to 65535");
            string h = host.Contains(":") && !host.StartsWith("[", StringComparison.Ordinal) ? "[" + host + "]" : host;
            return Open("tcp://" + h + ":" + port, connectTimeout);
        }

        /// <summary>Opens a serial port: a port name ("COM3"; on Linux the device that the
        /// environment variable PELTA_COM3 names, else /dev/ttyS2) or a device path
        /// ("/dev/ttyUSB0", "/dev/serial/by-id/...", on Windows "\\.\COM12").</summary>
        /// <param name="port">The port name or device path.</param>
        /// <exception cref="ArgumentException">Neither a port name nor a device path.</exception>
        /// <exception cref="LinkException">The port could not be opened (missing, no permission, held by another program).</exception>
        public static Reader OpenSerial(string port)
        {
            if (port == null) throw new ArgumentNullException("port");
            return Open("serial:" + port);
        }

        /// <summary>Opens a link on the thread pool; see <see cref="Open"/>.</summary>
        /// <param name="link">The link string.</param>
        /// <param name="connectTimeout">The time allowed for a TCP connection.</param>
        public static Task<Reader> OpenAsync(string link, TimeSpan? connectTimeout = null)
        {
            return Task.Run(() => Open(link, connectTimeout));
        }

        /// <summary>Opens a TCP link on the thread pool; see <see cref="OpenTcp"/>.</summary>
        /// <param name="host">The reader's address or host name.</param>
        /// <param name="port">The TCP port.</param>
        /// <param name="connectTimeout">The time allowed for the connection.</param>
        public static Task<Reader> OpenTcpAsync(string host, int port = 4001, TimeSpan? connectTimeout = null)
        {
            return Task.Run(() => OpenTcp(host, port, connectTimeout));
        }

        /// <summary>Stops a running inventory and closes the link; a second call does nothing. A
        /// call waiting on another thread (an inventory, a tag access, an update) is ended at once
        /// and throws <see cref="ObjectDisposedException"/>.</summary>
        public void Dispose()
        {
            int rc;
            disposing = true;
            lock (cancelGate)
                if (!closed) S.pelta_session_cancel(session);   // the waiting call ends, and with it its hold on the lock
            lock (sync)
            {
                if (disposed) return;
                if (inventory != null)
                {
                    // The link closes next either way: the stop's own failure is not reported.
                    if (inventoryIso) S.pelta_iso_inventory_stop(session, StopMs);
                    else S.pelta_gb_inventory_stop(session, StopMs);
                    inventory = null;
                }
                disposed = true;
                lock (cancelGate)
                {
                    closed = true;
                    rc = S.pelta_session_close(session);
                }
            }
            GC.SuppressFinalize(this);
            if (rc != Codes.RC_OK) throw PeltaException.For(rc, "pelta_session_close", false, Link);
        }

        /// <summary>Closes the link of a Reader that was never disposed. No call can be running on
        /// an unreachable Reader, so the session is closed as it stands.</summary>
        ~Reader()
        {
            if (!disposed) S.pelta_session_close(session);
        }

        /// <summary>The link and whether it is open.</summary>
        public override string ToString() { return "Reader(" + Link + (IsOpen ? ")" : ", closed)"); }

        // ---- the call plumbing --------------------------------------------------------------

        // Under the lock: the session is open and no inventory but `owner` runs.
        void CheckIdle(object owner = null)
        {
            // A closed session's pointer is freed: it is never passed on.
            if (disposed) throw new ObjectDisposedException("Reader", "the Reader (" + Link + ") is closed");
            if (inventory != null && inventory != owner)
                throw new InvalidOperationException("an inventory is running on this Reader: end its enumeration (break, or cancel its token) first");
        }

        // Under the lock: the session, once CheckIdle has passed.
        IntPtr Idle(object owner = null)
        {
            CheckIdle(owner);
            return session;
        }

        static void Check(int rc, string function, bool tagAccess = false, string detail = null)
        {
            if (rc != Codes.RC_OK) throw PeltaException.For(rc, function, tagAccess, detail);
        }

        // While the registration lives, cancelling the token ends the session's waiting call at once
        // (pelta_session_cancel; the call returns PELTA_CANCELLED). Dispose it before a call that must
        // not be cut short, such as an inventory's stop.
        CancellationTokenRegistration CancelOn(CancellationToken ct)
        {
            if (!ct.CanBeCanceled) return default(CancellationTokenRegistration);
            return ct.Register(() =>
            {
                lock (cancelGate)
                    if (!closed) S.pelta_session_cancel(session);
            });
        }

        // A result of a call that a token or a Dispose may have cut short: the token's cancellation,
        // the disposal, or the failure.
        void Check(int rc, CancellationToken ct, string function, bool tagAccess = false, string detail = null)
        {
            if (rc == SessionCodes.PELTA_CANCELLED)
            {
                ct.ThrowIfCancellationRequested();
                if (disposing) throw new ObjectDisposedException("Reader", "the Reader (" + Link + ") was disposed during " + function);
            }
            Check(rc, function, tagAccess, detail);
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
            int rc; lock (sync) rc = S.pelta_grl_get_info(Idle(), &rec); Check(rc, "pelta_grl_get_info");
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
            int rc; lock (sync) rc = S.pelta_grl_get_device_sta(Idle(), &w); Check(rc, "pelta_grl_get_device_sta");
            return w;
        }

        /// <summary>Asks the reader to reboot; the link stays open.</summary>
        public void Reboot() { int rc; lock (sync) rc = S.pelta_grl_reboot_device(Idle()); Check(rc, "pelta_grl_reboot_device"); }

        /// <summary>Has the reader store its current settings.</summary>
        public void SaveSettings() { int rc; lock (sync) rc = S.pelta_grl_save_setting(Idle()); Check(rc, "pelta_grl_save_setting"); }

        /// <summary>Has the reader bring back its stored settings.</summary>
        public void RestoreSettings() { int rc; lock (sync) rc = S.pelta_grl_restore_setting(Idle()); Check(rc, "pelta_grl_restore_setting"); }

        // ---- settings -----------------------------------------------------------------------

        /// <summary>The two transmit power bytes.</summary>
        public RfPower RfPower
        {
            get
            {
                byte a, b;
                int rc; lock (sync) rc = S.pelta_grl_get_rf_power(Idle(), &a, &b); Check(rc, "pelta_grl_get_rf_power");
                return new RfPower(a, b);
            }
            set { int rc; lock (sync) rc = S.pelta_grl_set_rf_power(Idle(), value.First, value.Second); Check(rc, "pelta_grl_set_rf_power"); }
        }

        /// <summary>The frequency plan.</summary>
        public FrequencyPlan Frequency
        {
            get
            {
                FreqParam f;
                int rc; lock (sync) rc = S.pelta_grl_get_freq(Idle(), &f); Check(rc, "pelta_grl_get_freq");
                return new FrequencyPlan(f.lead, f.first, f.second, f.third, f.trail);
            }
            set
            {
                var f = new FreqParam { lead = value.Lead, first = value.First, second = value.Second, third = value.Third, trail = value.Trail };
                int rc; lock (sync) rc = S.pelta_grl_set_freq(Idle(), &f); Check(rc, "pelta_grl_set_freq");
            }
        }

        /// <summary>The antenna byte. Setting it sends the value; what the reader made of it is what a later read gives.</summary>
        public byte Antenna
        {
            get { byte v; int rc; lock (sync) rc = S.pelta_grl_get_antenna(Idle(), &v); Check(rc, "pelta_grl_get_antenna"); return v; }
            set { byte v = value; int rc; lock (sync) rc = S.pelta_grl_set_antenna(Idle(), &v); Check(rc, "pelta_grl_set_antenna"); }
        }

        /// <summary>The modulation byte.</summary>
        public byte Modulation
        {
            get { byte v; int rc; lock (sync) rc = S.pelta_grl_get_modu(Idle(), &v); Check(rc, "pelta_grl_get_modu"); return v; }
            set { int rc; lock (sync) rc = S.pelta_grl_set_modu(Idle(), value); Check(rc, "pelta_grl_set_modu"); }
        }

        /// <summary>The air-interface protocol type byte.</summary>
        public byte RfidType
        {
            get { byte v; int rc; lock (sync) rc = S.pelta_grl_get_rfid_type(Idle(), &v); Check(rc, "pelta_grl_get_rfid_type"); return v; }
            set { int rc; lock (sync) rc = S.pelta_grl_set_rfid_type(Idle(), value); Check(rc, "pelta_grl_set_rfid_type"); }
        }

        /// <summary>The duty byte and the 32-bit duty word.</summary>
        public DutyCycle DutyCycle
        {
            get
            {
                byte d; uint w;
                int rc; lock (sync) rc = S.pelta_grl_get_duty(Idle(), &d, &w); Check(rc, "pelta_grl_get_duty");
                return new DutyCycle(d, w);
            }
            set { int rc; lock (sync) rc = S.pelta_grl_set_duty(Idle(), value.Duty, value.Word); Check(rc, "pelta_grl_set_duty"); }
        }

        /// <summary>The two temperature setting bytes.</summary>
        public Temperature Temperature
        {
            get
            {
                byte a, b;
                int rc; lock (sync) rc = S.pelta_grl_get_temperature(Idle(), &a, &b); Check(rc, "pelta_grl_get_temperature");
                return new Temperature(a, b);
            }
            set { int rc; lock (sync) rc = S.pelta_grl_set_temperature(Idle(), value.First, value.Second); Check(rc, "pelta_grl_set_temperature"); }
        }

        /// <summary>The 16-bit sleep time; setting it sends option 0 (see <see cref="SetSleepTime"/>).</summary>
        public ushort SleepTime
        {
            get { ushort v; int rc; lock (sync) rc = S.pelta_grl_get_sleep_time(Idle(), &v); Check(rc, "pelta_grl_get_sleep_time"); return v; }
            set { SetSleepTime(value, 0); }
        }

        /// <summary>Sets the sleep time with an option byte.</summary>
        /// <param name="sleepTime">The 16-bit sleep time.</param>
        /// <param name="option">The option byte.</param>
        public void SetSleepTime(ushort sleepTime, byte option)
        {
            int rc; lock (sync) rc = S.pelta_grl_set_sleep_time(Idle(), sleepTime, option); Check(rc, "pelta_grl_set_sleep_time");
        }

        /// <summary>The reader's network settings.</summary>
        public NetworkSettings Network
        {
            get
            {
                uint a, m, g; ushort p;
                int rc; lock (sync) rc = S.pelta_grl_get_network_info(Idle(), &a, &m, &g, &p); Check(rc, "pelta_grl_get_network_info");
                return new NetworkSettings(NetworkSettings.FromWord(a), NetworkSettings.FromWord(m), NetworkSettings.FromWord(g), p);
            }
            set
            {
                if (value == null) throw new ArgumentNullException("value");
                uint a = NetworkSettings.ToWord(value.Address), m = NetworkSettings.ToWord(value.Mask), g = NetworkSettings.ToWord(value.Gateway);
                int rc; lock (sync) rc = S.pelta_grl_set_network_info(Idle(), a, m, g, (ushort)value.Port); Check(rc, "pelta_grl_set_network_info");
            }
        }

        // ---- inventory ----------------------------------------------------------------------

        /// <summary>
        /// Runs an inventory and yields each tag report as it arrives, until the enumeration ends:
        /// leaving the loop (<c>break</c>, an exception, the end of a LINQ <c>Take</c>), cancelling
        /// <paramref name="ct"/>, or the reader reporting a finite inventory done. The reader's
        /// inventory is stopped then. A cancellation ends the wait at once and throws
        /// <see cref="OperationCanceledException"/> after the stop.
        /// </summary>
        /// <param name="air">The air interface.</param>
        /// <param name="ct">Ends the inventory when cancelled.</param>
        /// <remarks>Nothing is sent until the enumeration starts. Until it ends, other calls on
        /// this Reader throw <see cref="InvalidOperationException"/>. An enumerator that is dropped
        /// without being disposed leaves the reader's inventory running until the Reader is disposed.
        /// Reports that have arrived together are taken by one call of the library (up to 256).</remarks>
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
            return new InventoryRun(this, air == Air.Iso, option, parameter, ct);
        }

        void StartInventory(object token, bool iso, byte option, uint parameter)
        {
            lock (sync)
            {
                CheckIdle();
                int rc = iso ? S.pelta_iso_inventory_continue(session, option, parameter)
                             : S.pelta_gb_inventory_continue(session, option, parameter);
                Check(rc, iso ? "pelta_iso_inventory_continue" : "pelta_gb_inventory_continue");
                inventory = token;
                inventoryIso = iso;
            }
        }

        void StopInventory(object token, bool iso, bool quiet)
        {
            int rc;
            lock (sync)
            {
                if (inventory != token) return;   // already stopped, by Dispose
                inventory = null;
                if (disposed) return;
                rc = iso ? S.pelta_iso_inventory_stop(session, StopMs) : S.pelta_gb_inventory_stop(session, StopMs);
            }
            if (!quiet) Check(rc, iso ? "pelta_iso_inventory_stop" : "pelta_gb_inventory_stop");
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
