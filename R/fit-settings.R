# The tolerances and budgets of a fit's search and of the steps after it,
# in one place. Values of the objective are in units of the negative
# log-likelihood (or of G^2); distances between points in the units of
# where() (coef_scale of the coefficients).

# The objective where it cannot be computed: the model's constraints
# broken, a point outside the searches' box, a density not finite. Any
# value at least this counts as no value.
ddm_infeasible <- 1e100
# The box of every search, in multiples of s (ddm_in_box): a within
# 0.1 s to 10 s, |v| and eta below 30 s and 20 s; and its walls, the
# values within 5% of those limits (ddm_wall).
box_limits <- c(a_lo = 0.1, a_hi = 10, v = 30, eta = 20)
wall_limits <- c(a_lo = 0.105, a_hi = 9.5, v = 28.5, eta = 19)

# A later start within reach_tol of the best value so far, near its point
# (no coordinate further than reach_dist away), has reached it and stops.
reach_tol <- 0.005
reach_dist <- 0.05
# A later start within reach_bowl of the best value that lies on the
# quadratic bowl of the best (within bowl_tol of it, relative) has
# reached it too: near an optimum the likelihood is quadratic over a few
# units, and a run there would only walk on down to it.
reach_bowl <- 2
bowl_tol <- 0.1
bowl_grad_tol <- 0.25
# A later start at most trail_height above the best value that comes
# near a point of a run that ended at the best (no coordinate further
# than reach_dist away), its value within trail_tol of the larger height
# above the best of the two (plus reach_tol), follows that run's way to
# it and stops.
trail_height <- 0.3
trail_tol <- 0.1
# Two runs whose ends lie within agree_tol agree on the optimum; one
# lower by more than that is a better optimum.
agree_tol <- 0.01
# The shifts of the spread starts from the first (along alternating signs
# of the coordinates), in turn; and that of a second start from a best
# that no other start reached.
spread_shifts <- c(0, -0.5, 0.5, -1, 1, -0.25, 0.25, 1.5)
restart_shift <- 0.5
# A start where the objective cannot be computed moves halfway towards
# the first this many times at most.
feasible_halvings <- 20L
# A gain below settle_tol is no gain: a polish that moves less has
# settled, a lift of a width must gain more to be kept.
settle_tol <- 1e-6

# The runs of nlminb: tight ones to the end of a search, those of the
# exploring starts (one that finds a higher basin is taken further by the
# steps after the search), those with st held (their ends choose starts
# and decide at held_drop, far above this tolerance), and the run with sz
# held at its limit, whose end is only kept (runs that head for large a
# and eta reach densities that are slow to compute).
tight_control <- list(eval.max = 1000, iter.max = 500, rel.tol = 1e-10)
explore_control <- list(eval.max = 150, iter.max = 100, rel.tol = 1e-10)
held_control <- list(eval.max = 150, iter.max = 100, rel.tol = 1e-5)
limit_control <- list(eval.max = 40, iter.max = 30, rel.tol = 1e-10)
# The loose refits of the walk of the profile of Ter + st/2 (each started
# from the last, with the Hessian of its start), and the refits of a
# profile interval's points.
walk_control <- list(eval.max = 12, iter.max = 6, rel.tol = 1e-8)
profile_control <- list(eval.max = 600, iter.max = 300, rel.tol = 1e-9)
# A profile interval's end is sought up to profile_se_max standard errors
# out (beyond, that end is open), and solved for to profile_tol_se of one.
profile_se_max <- 89
profile_tol_se <- 1e-3
# Each next point of a profile lies where the secant of the last two meets
# the end, profile_overshoot beyond it so that it brackets the end, and
# at least profile_step_min and at most profile_step_max times as far out
# as the last (plus one standard error).
profile_overshoot <- 1.03
profile_step_min <- 1.25
profile_step_max <- 1.7
# The step of a forward difference of a coordinate where the objective
# carries no gradient: this share of it, at least this much.
fd_step <- 1e-7
# The objective a held run (st held, sz at its limit) may end above the
# best and still be started from or kept; once a held st run ends this
# far below the best held one, the profile of st is falling away.
held_drop <- 5

# Widths below width_small of their scale are small (lifted once, or
# probed held at 0); below width_low they are at their bound 0.
width_small <- 0.05
width_low <- 1e-3
# Widths near 0 held at 0 fit as well where their refit ends within this.
hold_tol <- 1e-8
# A promised Newton gain at most this is the likelihood's roughness at
# the scale of the differences, not a better point.
newton_gain_min <- 1e-3
# Newton steps that may still gain before the search counts as short of
# the maximum.
newton_steps <- 3L
# The end of the run with sz at its limit is settled where it comes
# within limit_reach of the best, and lies apart from it by limit_apart.
limit_reach <- 0.5
limit_apart <- 0.05

# Steps of the differences for the information: this share of each
# value, at least info_step_min of its unit.
info_step <- 2e-4
info_step_min <- 1e-7
# Steps of at most this many standard errors: where the likelihood
# changes over less than info_step of a value (as Ter next to the fastest
# time), wider differences miss its curvature.
info_step_se <- 0.1
# A coefficient within near_se standard errors of a bound is near it, and
# its Wald interval unreliable.
near_se <- 2
# An sz or st level within share_at_limit of its limit, a free
# contaminant share within contaminant_at_bound of its range of a bound,
# is at it (the differences for standard errors, info_step of a value,
# stay within the limits of the others).
share_at_limit <- 1e-3
contaminant_at_bound <- 1e-4
# A polish or window scan that lowers the objective by less than move_min
# does not move the estimate; a Newton step must lower it by
# newton_drop_min.
move_min <- 1e-9
newton_drop_min <- 1e-10
# Steps of the curvature of a profile's rest, in its coordinates.
curvature_step <- 1e-4
curvature_step_min <- 1e-5

# The exploring starts: one for each width, one with sz next to its
# limit, one for each share of the fastest time that st is held at, and
# the run with sz held at its limit. A held st this close (in shares of
# the fastest time) to the best's is no other start.
st_held_shares <- c(0.1, 0.25, 0.45, 0.65, 0.9)
explore_starts <- 10L
st_held_apart <- 0.05

# The window scan of the top of the non-decision range: rounds of the
# scan of the nearest times to it, and the least width of the range (of
# the fastest time) that a refit with the top held keeps. Its walk of the
# profile of the top steps over about n/walk_stride times at a time, at
# most walk_steps steps each way, until the profile falls walk_fall
# below the best seen (past a dip of less, the envelope of the cusps can
# still rise to a higher top).
window_rounds <- 4L
window_nearest <- 40L
window_gap <- 1e-6
walk_stride <- 125
walk_steps <- 25L
walk_fall <- 1

# The objective's values kept for arguments that come back (problem_objective).
objective_kept <- 2L
