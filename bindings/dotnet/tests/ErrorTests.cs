// Each exception class, from the emulator's status faults, a silent peer, a closed port and a
// peer that hangs up; argument errors before anything is sent.
using System;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.IO;
using System.Threading;
using System.Threading.Tasks;
using System.Web.Script.Serialization;
using System.Collections.Generic;
using Pelta.Interop;

namespace Pelta.Tests
{
    [Suite("errors")]
    static class ErrorTests
    {
        public static void ReaderStatusFromAStatusFault()
        {
            // Command 0x0005 (the RF power read) answered with status 0x02.
            using (var sim = Emulator.Tcp("--fault status:cmd=0x0005,value=0x02"))
            using (var r = Sim.Open(sim))
            {
                var e = Assert.Throws<ReaderStatusException>(() => { var p = r.RfPower; }, "status 0x02");
                Assert.Equal(Codes.RC_DEVICE_STATUS_02, e.Code, "code");
                Assert.Equal((byte)2, e.Status, "status byte");
                Assert.Equal("RC_DEVICE_STATUS_02", e.Name, "name");
                Assert.Equal(Results.Text(Codes.RC_DEVICE_STATUS_02), e.Text, "text");
                Assert.Equal("pelta_grl_get_rf_power", e.Function, "function");
                Assert.True(e.Message.StartsWith("pelta_grl_get_rf_power: RC_DEVICE_STATUS_02 (-250): "), "message: " + e.Message);
                // An unmapped status byte passes through as a positive code.
                var u = (ReaderStatusException)PeltaException.For(0x42, "f");
                Assert.Equal((byte)0x42, u.Status, "an unmapped status");
            }
        }

        public static void TagErrorsFromTheTag()
        {
            using (var sim = Emulator.Tcp("--iso-tags 1 --user-words 4"))
            using (var r = Sim.Open(sim))
            {
                var e = Assert.Throws<TagException>(() => r.Read(Bank.User, 3, 2), "a read past the end of the bank");
                Assert.Equal((byte?)Codes.PELTA_STATUS_OVERRUN, e.Status, "status");
                Assert.Equal(null, e.TagError, "tag error byte");
            }
            // A block write into a permalocked bank: the tag's own error byte 0x04, through the session's low level.
            using (var sim = Emulator.Tcp("--iso-tags 1"))
            using (var r = Sim.Open(sim))
            {
                r.Lock(LockArea.User, LockAction.Permalock);
                int rc;
                unsafe
                {
                    ushort words = 1;
                    byte* pw = stackalloc byte[4];
                    byte* data = stackalloc byte[2];
                    for (int i = 0; i < 4; i++) pw[i] = 0;
                    rc = SessionNativeMethods.pelta_iso_block_write_tag(r.Session, 0, pw, (byte)Bank.User, 0, &words, data);
                }
                var t = PeltaException.For(rc, "pelta_iso_block_write_tag", true) as TagException;
                Assert.True(t != null && t.Code == Codes.RC_TAG_MEMORY_LOCKED, "a TagException for RC_TAG_MEMORY_LOCKED: " + rc);
                Assert.Equal((byte?)0x04, t.TagError, "the tag error byte");
            }
            Assert.Equal((byte?)0x83, ((TagException)PeltaException.For(Codes.RC_TAG_ERROR_83, "f")).TagError, "RC_TAG_ERROR_83");
            // Outside a tag access, the same status is the reader's.
            Assert.True(PeltaException.For(Codes.RC_DEVICE_STATUS_15, "f") is ReaderStatusException, "RC_DEVICE_STATUS_15 outside an access");
        }

        public static void TimeoutFromASilentPeer()
        {
            var silent = new TcpListener(IPAddress.Loopback, 0);
            silent.Start();
            try
            {
                int port = ((IPEndPoint)silent.LocalEndpoint).Port;
                using (var r = Reader.OpenTcp("127.0.0.1", port))
                {
                    var e = Assert.Throws<PeltaTimeoutException>(() => r.GetInfo(), "a silent peer");
                    Assert.Equal(Codes.RC_TIMEOUT, e.Code, "code");
                    Assert.True(e is PeltaException, "a PeltaException");
                }
            }
            finally { silent.Stop(); }
        }

        public static void ACancelEndsAWaitAtOnce()
        {
            // A silent peer: the read's answer would be awaited for its whole 10 s limit.
            var silent = new TcpListener(IPAddress.Loopback, 0);
            silent.Start();
            try
            {
                using (var r = Reader.OpenTcp("127.0.0.1", ((IPEndPoint)silent.LocalEndpoint).Port))
                using (var cts = new CancellationTokenSource(300))
                {
                    var clock = System.Diagnostics.Stopwatch.StartNew();
                    var task = r.ReadTagAsync(Bank.User, 0, 1, null, Air.Iso, TimeSpan.FromSeconds(10), cts.Token);
                    var e = Assert.Throws<AggregateException>(() => task.Wait(), "a cancelled read");
                    Assert.True(e.InnerException is OperationCanceledException, "OperationCanceledException: " + e.InnerException);
                    Assert.True(clock.ElapsedMilliseconds < 2000, "the cancel took " + clock.ElapsedMilliseconds + " ms");
                    // The session works on after the cancel.
                    Assert.Throws<PeltaTimeoutException>(() => r.Read(Bank.User, 0, 1, null, Air.Iso, TimeSpan.FromMilliseconds(100)), "the next read");

                    // A Dispose on another thread ends the waiting read at once.
                    var read = Task.Run(() => r.Read(Bank.User, 0, 1, null, Air.Iso, TimeSpan.FromSeconds(10)));
                    Thread.Sleep(300);
                    clock.Restart();
                    r.Dispose();
                    var d = Assert.Throws<AggregateException>(() => read.Wait(), "a read during the Dispose");
                    Assert.True(d.InnerException is ObjectDisposedException, "ObjectDisposedException: " + d.InnerException);
                    Assert.True(clock.ElapsedMilliseconds < 2000, "the Dispose took " + clock.ElapsedMilliseconds + " ms");
                }
            }
            finally { silent.Stop(); }
        }

        public static void LinkStringsOfTheSharedTableThatAreRefused()
        {
            string path = Environment.GetEnvironmentVariable("PELTA_LINK_TABLE");
            if (string.IsNullOrEmpty(path)) Assert.Skip("PELTA_LINK_TABLE names no table of link strings");
            var table = (Dictionary<string, object>)new JavaScriptSerializer().DeserializeObject(File.ReadAllText(path));
            var said = new Dictionary<string, string>
            {
                { "form", "is no link" }, { "host", "the host" }, { "port", "the port" }, { "serial", "the serial port" },
            };
            int n = 0;
            foreach (Dictionary<string, object> c in (object[])table["cases"])
            {
                if (!c.ContainsKey("error")) continue;   // the valid links name hosts that are not to be connected to
                string input = (string)c["input"];
                unsafe
                {
                    // Before anything is opened: a case the parser took would be connected to.
                    pelta_link_parts parts;
                    Assert.True(SessionNativeMethods.pelta_link_parse(input, &parts) != Codes.RC_OK, "'" + input + "' is parsed");
                }
                var e = Assert.Throws<ArgumentException>(() => Reader.Open(input), "'" + input + "'");
                Assert.True(e.Message.Contains(said[(string)c["error"]]), "'" + input + "': the " + c["error"] + " at fault: " + e.Message);
                n++;
            }
            Assert.True(n >= 20, "refused cases in the table: " + n);
        }

        public static void LinkFailures()
        {
            // A port that nobody listens on refuses the connection.
            var l = new TcpListener(IPAddress.Loopback, 0);
            l.Start();
            int closed = ((IPEndPoint)l.LocalEndpoint).Port;
            l.Stop();
            var refused = Assert.Throws<LinkException>(() => Reader.OpenTcp("127.0.0.1", closed), "a refused connection");
            Assert.Equal(Codes.RC_SYSTEM_ERROR, refused.Code, "refused: code");
            Assert.True(refused.Message.EndsWith("(tcp://127.0.0.1:" + closed + ")"), "the link in the message: " + refused.Message);

            // A peer that hangs up after the connection.
            var peer = new TcpListener(IPAddress.Loopback, 0);
            peer.Start();
            try
            {
                using (var r = Reader.OpenTcp("127.0.0.1", ((IPEndPoint)peer.LocalEndpoint).Port))
                {
                    peer.AcceptSocket().Close();
                    var e = Assert.Throws<LinkException>(() => r.GetInfo(), "a closed connection");
                    Assert.True(e.Code == Codes.RC_READ_FAILED || e.Code == Codes.RC_CONNECTION_RESET || e.Code == Codes.RC_WRITE_FAILED,
                                "closed: " + e.Name);
                }
            }
            finally { peer.Stop(); }

            var missing = Assert.Throws<LinkException>(() => Reader.OpenSerial("/dev/pelta-no-such-device"), "a missing device");
            Assert.Equal(Codes.RC_OPEN_FAILED, missing.Code, "missing device: code");
        }

        public static void BadArgumentsSendNothing()
        {
            using (var sim = Emulator.Tcp("--verbose"))
            using (var r = Sim.Open(sim))
            {
                Action[] bad =
                {
                    () => r.Write(Bank.User, 0, new byte[3]),
                    () => r.Write(Bank.User, 0, new byte[248]),
                    () => r.Write(Bank.User, 0, null),
                    () => r.Write(Bank.User, 70000, new byte[2]),
                    () => r.Read(Bank.User, 0, 0),
                    () => r.Read(Bank.User, 0, 124),
                    () => r.Read(Bank.User, 0, 1, new byte[3]),
                    () => r.Read(Bank.User, 0, 1, null, Air.Iso, TimeSpan.Zero),
                    () => r.Read(Bank.User, 0, 1, null, (Air)7),
                    () => r.Lock((LockArea)9, LockAction.Lock),
                    () => r.Kill(null),
                    () => r.UpdateFirmware(new MemoryStream()),
                    () => r.UpdateFirmware(new MemoryStream(new byte[65536 * 128]), null, default(CancellationToken), UpdateFormat.Raw(128)),
                    () => r.Inventory((Air)3),
                    () => UpdateFormat.Parse("raw:0"),
                    () => UpdateFormat.Parse("ymodem"),
                    () => Reader.OpenTcp("127.0.0.1", 0),
                    () => Reader.OpenTcp("", 4001),
                    () => Reader.OpenSerial("ttyUSB0"),
                    () => Reader.Open("http://127.0.0.1:4001"),
                    () => Reader.Open("tcp://127.0.0.1:70000"),
                    () => Reader.Open("tcp://::1:4001"),
                    () => new NetworkSettings(IPAddress.IPv6Loopback, IPAddress.Any, IPAddress.Any, 1),
                };
                for (int i = 0; i < bad.Length; i++)
                    Assert.Throws<ArgumentException>(bad[i], "bad argument case " + i);
                Assert.Equal(0, Sim.Lines(sim, "<").Length, "requests sent");
                var port = Assert.Throws<ArgumentException>(() => Reader.Open("tcp://127.0.0.1:0"), "port 0");
                Assert.True(port.Message.Contains("the port is not a number from 1 to 65535"), "the part at fault: " + port.Message);
                r.GetStatus();
                Sim.WaitFor(sim, "<");    // the one request of the good call
            }
        }
    }
}
